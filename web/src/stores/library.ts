// The workspace library and the recent workspaces. Their writes let storage
// errors reach the caller.
import { isPlainObject, readJson, readText, writeStrict } from "../shared/storage";
import { lastPathSegment, trimTrailingSlashes } from "../shared/paths";

export const LIBRARY_KEY = "lirn-workspace-library-v1";
export const LIBRARY_MIGRATED_KEY = "lirn-workspace-library-migrated-v1";
export const RECENT_WORKSPACES_KEY = "lirn-recent-workspaces";
const RECENT_LIMIT = 10;

export interface LibraryEntry {
  path: string;
  name: string;
  parent: string;
  addedAt: number;
  lastOpened: number;
}

export interface RecentWorkspace {
  path: string;
  lastOpened: number;
}

// The folder above the workspace, with a home prefix folded to "~".
export function libraryParent(path: string): string {
  const i = path.lastIndexOf("/");
  if (i <= 0) return "";
  const parent = path.slice(0, i);
  const home = /^\/(?:Users|home)\/[^/]+/.exec(parent) ?? /^[A-Za-z]:\/Users\/[^/]+/.exec(parent);
  if (home) return "~" + parent.slice(home[0].length);
  return parent;
}

function libraryEntryFor(path: string, addedAt: number, lastOpened: number): LibraryEntry {
  const clean = trimTrailingSlashes(path);
  return { path: clean, name: lastPathSegment(clean), parent: libraryParent(clean), addedAt, lastOpened };
}

function readEntries(): LibraryEntry[] {
  const raw = readJson(LIBRARY_KEY, []);
  if (!Array.isArray(raw)) return [];
  const out: LibraryEntry[] = [];
  for (const e of raw) {
    if (!isPlainObject(e) || typeof e.path !== "string") continue;
    if (typeof e.addedAt !== "number" || typeof e.lastOpened !== "number") continue;
    out.push(libraryEntryFor(e.path, e.addedAt, e.lastOpened));
  }
  return out;
}

export function readRecentWorkspaces(): RecentWorkspace[] {
  const raw = readJson(RECENT_WORKSPACES_KEY, []);
  if (!Array.isArray(raw)) return [];
  return raw
    .filter(
      (e): e is RecentWorkspace => isPlainObject(e) && typeof e.path === "string" && typeof e.lastOpened === "number",
    )
    .map((e) => ({ path: e.path, lastOpened: e.lastOpened }))
    .sort((a, b) => b.lastOpened - a.lastOpened);
}

// One-time seeding of an empty library from the recent workspaces.
function migrateOnce(): void {
  if (readText(LIBRARY_MIGRATED_KEY) === "true") return;
  try {
    if (readEntries().length === 0) {
      const seeded = readRecentWorkspaces().map((r) => libraryEntryFor(r.path, r.lastOpened, r.lastOpened));
      if (seeded.length > 0) writeStrict(LIBRARY_KEY, seeded);
    }
    localStorage.setItem(LIBRARY_MIGRATED_KEY, "true");
  } catch {
    // the flag stays unset, so the next read tries again
  }
}

export function readLibrary(): LibraryEntry[] {
  migrateOnce();
  return readEntries();
}

export const libraryPaths = (): string[] => readLibrary().map((e) => e.path);

type Listener = () => void;
const libraryListeners = new Set<Listener>();

export function subscribeLibrary(listener: Listener): () => void {
  libraryListeners.add(listener);
  return () => libraryListeners.delete(listener);
}

export function touchLibraryEntry(path: string, now = Date.now()): void {
  const clean = trimTrailingSlashes(path);
  const entries = readLibrary();
  const existing = entries.find((e) => e.path === clean);
  const next = existing
    ? entries.map((e) => (e === existing ? libraryEntryFor(clean, e.addedAt, now) : e))
    : [...entries, libraryEntryFor(clean, now, now)];
  writeStrict(LIBRARY_KEY, next);
  libraryListeners.forEach((l) => l());
}

export function removeLibraryEntry(path: string): void {
  const clean = trimTrailingSlashes(path);
  writeStrict(
    LIBRARY_KEY,
    readLibrary().filter((e) => e.path !== clean),
  );
  libraryListeners.forEach((l) => l());
}

export function addRecentWorkspace(path: string, now = Date.now()): void {
  const next = [{ path, lastOpened: now }, ...readRecentWorkspaces().filter((r) => r.path !== path)].slice(
    0,
    RECENT_LIMIT,
  );
  writeStrict(RECENT_WORKSPACES_KEY, next);
}
