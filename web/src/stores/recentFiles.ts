import { findMatchingPath, normalizePath, pathContains } from "../shared/paths";
import { isPlainObject, readJson, removePreference, writePreference } from "../shared/storage";

const RECENT_FILES_KEY = "lirn-recent-files-v1";
const GLOBAL_RECENT_KEY = "lirn-global-recent-files-v1";
const ABSORBED_KEY = "lirn-absorbed-global-recent-files-v1";
const LIMIT = 50;

const stringList = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((s): s is string => typeof s === "string" && s !== "") : [];

function readPerWorkspace(): Record<string, string[]> {
  const raw = readJson(RECENT_FILES_KEY, {});
  if (!isPlainObject(raw)) return {};
  const out: Record<string, string[]> = {};
  for (const [ws, list] of Object.entries(raw)) out[ws] = stringList(list);
  return out;
}

export const globalRecentFiles = (): string[] => stringList(readJson(GLOBAL_RECENT_KEY, []));
const absorbedFiles = (): string[] => stringList(readJson(ABSORBED_KEY, []));

export const recentFilesOf = (workspace: string): string[] => readPerWorkspace()[workspace] ?? [];

export function otherRecentFiles(): string[] {
  const absorbed = absorbedFiles();
  return globalRecentFiles().filter((f) => findMatchingPath(f, absorbed) === undefined);
}

const listeners = new Set<() => void>();
const notify = () => listeners.forEach((l) => l());

export function subscribeRecentFiles(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function writeList(key: string, before: string[], after: string[]): boolean {
  if (before.length === after.length && before.every((v, i) => v === after[i])) return false;
  writePreference(key, after);
  return true;
}

function absorb(file: string): boolean {
  const list = absorbedFiles();
  if (findMatchingPath(file, list) !== undefined) return false;
  return writeList(ABSORBED_KEY, list, [file, ...list].slice(0, LIMIT));
}

function release(file: string): boolean {
  const list = absorbedFiles();
  const match = findMatchingPath(file, list);
  if (match === undefined) return false;
  return writeList(
    ABSORBED_KEY,
    list,
    list.filter((f) => f !== match),
  );
}

function addGlobal(file: string): boolean {
  const list = globalRecentFiles();
  const match = findMatchingPath(file, list);
  const first = match ?? file;
  return writeList(GLOBAL_RECENT_KEY, list, [first, ...list.filter((f) => f !== first)].slice(0, LIMIT));
}

export function recordFileOpen(workspace: string, file: string): void {
  let changed = workspace ? absorb(file) : release(file);
  changed = addGlobal(file) || changed;
  if (workspace) {
    const all = readPerWorkspace();
    const before = all[workspace] ?? [];
    const after = [file, ...before.filter((f) => f !== file)].slice(0, LIMIT);
    if (before.length !== after.length || before.some((v, i) => v !== after[i])) {
      all[workspace] = after;
      writePreference(RECENT_FILES_KEY, all);
      changed = true;
    }
  }
  if (changed) notify();
}

export function forgetRecentFile(file: string): void {
  const list = globalRecentFiles();
  const match = findMatchingPath(file, list);
  let changed =
    match !== undefined &&
    writeList(
      GLOBAL_RECENT_KEY,
      list,
      list.filter((f) => f !== match),
    );
  changed = release(file) || changed;
  if (changed) notify();
}

// A renamed or moved file (or folder) keeps its places in every list.
export function renameRecentFiles(oldPath: string, newPath: string): void {
  const move = (list: string[]) => {
    const seen = new Set<string>();
    const out: string[] = [];
    for (const f of list) {
      const next = pathContains(oldPath, f) ? newPath + f.slice(oldPath.length) : f;
      if (!seen.has(next)) out.push(next);
      seen.add(next);
    }
    return out;
  };
  let changed = false;
  for (const key of [GLOBAL_RECENT_KEY, ABSORBED_KEY]) {
    const list = stringList(readJson(key, []));
    changed = writeList(key, list, move(list)) || changed;
  }
  const all = readPerWorkspace();
  let perWorkspace = false;
  for (const [ws, list] of Object.entries(all)) {
    const after = move(list);
    if (after.length !== list.length || after.some((v, i) => v !== list[i])) {
      all[ws] = after;
      perWorkspace = true;
    }
  }
  if (perWorkspace) writePreference(RECENT_FILES_KEY, all);
  if (changed || perWorkspace) notify();
}

export function absorbRecentFilesUnder(workspaces: readonly string[]): void {
  const roots = workspaces.map(normalizePath);
  let changed = false;
  for (const file of globalRecentFiles()) {
    const n = normalizePath(file);
    if (roots.some((r) => pathContains(r, n))) changed = absorb(file) || changed;
  }
  if (changed) notify();
}

export function clearRecentFiles(): void {
  if (globalRecentFiles().length === 0 && absorbedFiles().length === 0) return;
  removePreference(GLOBAL_RECENT_KEY);
  removePreference(ABSORBED_KEY);
  notify();
}
