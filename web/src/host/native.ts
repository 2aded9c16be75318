// The one place that touches the global the desktop program injects at
// document start. Every other module goes through the functions below and
// gets a silent skip (or its stated fallback) on a page without the host.

export type Platform = "windows" | "linux" | "mac";

// What the framework's page script defines (src/framework/page_script.cpp).
// On the Linux desktop `platform` is already "windows" (the chrome the page
// draws) and `os` names the real system.
export interface NativeInternals {
  platform: Platform;
  os?: string;
  label: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(
    event: string,
    callback: (event: { event: string; id: number; payload: unknown }) => void,
  ): Promise<() => void>;
}

declare global {
  interface Window {
    __LIRN__?: NativeInternals;
  }
}

function internals(): NativeInternals | undefined {
  return typeof window === "undefined" ? undefined : window.__LIRN__;
}

export function isDesktopHost(): boolean {
  return internals() !== undefined;
}

// The chrome the page draws ("windows" on the Linux desktop too).
function platform(): Platform | null {
  return internals()?.platform ?? null;
}

// The system underneath, for path rules: Linux paths never get Windows
// separators or drive letters.
export function hostOs(): string | null {
  const host = internals();
  return host ? (host.os ?? host.platform) : null;
}

// The Linux desktop draws the same chrome as Windows: own caption buttons,
// Ctrl as the primary modifier.
export function isWindowsChrome(): boolean {
  const p = platform();
  return p === "windows" || p === "linux";
}

export function isMacPlatform(): boolean {
  const p = platform();
  if (p) return p === "mac";
  return typeof navigator !== "undefined" && /Mac/i.test(navigator.platform || navigator.userAgent);
}

export function windowLabel(): string {
  return internals()?.label ?? "main";
}

// A failure the native side reports with a kind (file-system calls: kind
// from errno, "not-found", "permission", "no-space", "exists", "busy",
// "other"; a save whose base moved on: "stale"; a read of a file that holds
// no UTF-8 text: "not-text"). Callers branch on `kind`; the message is for
// people only.
export class HostError extends Error {
  constructor(
    readonly kind: string,
    message: string,
    readonly details: Record<string, unknown> = {},
  ) {
    super(message);
    this.name = "HostError";
  }
  override toString(): string {
    return this.message;
  }
}

export const isHostError = (e: unknown): e is HostError => e instanceof HostError;

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

// Rejects with a plain string, as the native side does, or with a HostError
// where the native side gave the failure a kind.
export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const host = internals();
  if (!host) throw "Lirn's desktop host is not available";
  try {
    return (await host.invoke(cmd, args ?? {})) as T;
  } catch (error) {
    if (error && typeof error === "object" && !(error instanceof Error)) {
      const { kind, message, ...details } = error as Record<string, unknown>;
      if (typeof kind === "string" && typeof message === "string") throw new HostError(kind, message, details);
    }
    throw errorText(error);
  }
}

export type Unlisten = () => void;

// Synchronous unlisten over the host's promised one: a listener removed
// before the host answered is removed as soon as it does.
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  const host = internals();
  if (!host) return () => {};
  let off: (() => void) | null = null;
  let removed = false;
  void Promise.resolve(host.listen(event, (e) => handler(e.payload as T))).then(
    (unlisten) => {
      if (removed) unlisten();
      else off = unlisten;
    },
    () => {},
  );
  return () => {
    removed = true;
    off?.();
    off = null;
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload: payload ?? null });
}

// The host's own registration, for callers that must know when a listener
// is in place. Off the desktop it rejects.
export async function listenAsync<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const host = internals();
  if (!host) throw "Lirn's desktop host is not available";
  return host.listen(event, (e) => handler(e.payload as T));
}
