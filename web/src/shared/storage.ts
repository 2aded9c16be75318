// Local-storage access that never throws for preferences: unreadable or
// malformed values read as the caller's default, and failed writes are lost.

export function readJson<T>(key: string, fallback: T): unknown | T {
  try {
    const raw = localStorage.getItem(key);
    if (raw === null) return fallback;
    return JSON.parse(raw) as unknown;
  } catch {
    return fallback;
  }
}

export function readText(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writePreference(key: string, value: unknown): void {
  try {
    localStorage.setItem(key, typeof value === "string" ? value : JSON.stringify(value));
  } catch {
    // a full or disabled storage loses preferences silently
  }
}

export function removePreference(key: string): void {
  try {
    localStorage.removeItem(key);
  } catch {
    // ignored like every preference write
  }
}

// For the two workspace lists, whose callers see storage errors.
export function writeStrict(key: string, value: unknown): void {
  localStorage.setItem(key, JSON.stringify(value));
}

export const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

export function systemPrefersDark(): boolean {
  try {
    return window.matchMedia("(prefers-color-scheme: dark)").matches;
  } catch {
    return false;
  }
}
