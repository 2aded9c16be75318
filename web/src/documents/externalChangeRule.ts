// What a change on disk means for an open file: nothing (our own write or a
// touch), a new version the editor takes, or a conflict with unsaved edits.
// Written against injected operations so the desktop watcher and the browser
// page's polling share it.
import { computeChangedLines, shouldReflectExternalChange } from "./changedLines";
import { findMatchingPath } from "../shared/paths";
import { logWarn } from "../shared/log";
import { getBaseline, noteDiskVersionSeen, type Baseline } from "./baselines";
import { backendFor } from "./backend";
import { useExternalChangeStore, type ExternalVersion } from "./externalChanges";
import { getCachedContent, setCachedContent } from "./fileCache";
import { computeContentHash, knownByteLength } from "./hash";
import { flushPendingEdits } from "./pendingEdits";
import { failureOf, useSaveStatusStore, type DiskVersion } from "./saveStatus";

export interface ExternalChangeOps {
  openPaths(): string[];
  getCachedContent(path: string): string | undefined;
  setCachedContent(path: string, text: string): void;
  readFileContent(path: string): Promise<string>;
  computeContentHash(text: string): Promise<string>;
  getBaseline(path: string): Baseline | undefined;
  getFileMtime(path: string): Promise<number | null>;
  // Time and size, where the backend has them, and the UTF-8 size of a text
  // hashed lately: a file whose time and size are its baseline's is not read.
  getFileStat?(path: string): Promise<{ mtime: number; size: number } | null>;
  knownByteLength?(hash: string): number | undefined;
  updateBaselineFromExternal(path: string, text: string, mtime: number): Promise<void> | void;
  flushPendingEdits(path: string): Promise<void>;
  isDirty(cachedHash: string, baselineHash: string | undefined): boolean;
  shouldConflict(dirty: boolean, diskDiffersFromCached: boolean): boolean;
  recordConflict(path: string, disk: DiskVersion): void;
  shouldReflectExternalChange(cached: string | undefined, disk: string): boolean;
  computeChangedLines(oldText: string, newText: string): number[];
  publishExternalChange(path: string, version: ExternalVersion, lines: number[]): void;
  pathExists(path: string): Promise<boolean>;
  markDeleted(path: string): void;
  clearDeleted?(path: string): void;
  invalidateDirectory?(): void;
  onDocumentContentSeen?(path: string, text: string): void;
  onUnopenedDocumentChange?(path: string): void;
  warn?(message: string, ...rest: unknown[]): void;
}

export type ExternalChangeOutcome = "unchanged" | "conflict" | "reflected" | "deleted" | "failed";

const isDirty = (cachedHash: string, baselineHash: string | undefined) =>
  baselineHash !== undefined && cachedHash !== baselineHash;
const shouldConflict = (dirty: boolean, diskDiffers: boolean) => dirty && diskDiffers;

export async function applyExternalChange(path: string, ops: ExternalChangeOps): Promise<ExternalChangeOutcome> {
  const same = await unchangedBaseline(path, ops);
  if (same) {
    ops.onDocumentContentSeen?.(path, same.content);
    ops.clearDeleted?.(path);
    return "unchanged";
  }
  let disk: string;
  try {
    disk = await ops.readFileContent(path);
  } catch (error) {
    let exists = true;
    try {
      exists = await ops.pathExists(path);
    } catch {
      // unknown: treat as an error below
    }
    if (!exists) {
      ops.markDeleted(findMatchingPath(path, ops.openPaths()) ?? path);
      return "deleted";
    }
    (ops.warn ?? logWarn)("file watcher branch errored for", path, error);
    return "failed";
  }
  ops.onDocumentContentSeen?.(path, disk);
  ops.clearDeleted?.(path);
  const diskHash = await ops.computeContentHash(disk);
  const before = ops.getBaseline(path);
  if (before && before.hash === diskHash) return "unchanged";
  let mtime: number | null;
  try {
    mtime = await ops.getFileMtime(path);
  } catch {
    mtime = null;
  }
  await ops.flushPendingEdits(path);
  const cached = ops.getCachedContent(path);
  const baseline = ops.getBaseline(path);
  let cachedHash: string | undefined;
  if (cached !== undefined) {
    cachedHash = await ops.computeContentHash(cached);
    const dirty = ops.isDirty(cachedHash, baseline?.hash);
    if (ops.shouldConflict(dirty, disk !== cached)) {
      ops.recordConflict(path, { content: disk, mtime: mtime ?? baseline?.mtime ?? 0, hash: diskHash });
      return "conflict";
    }
  }
  if (mtime !== null) await ops.updateBaselineFromExternal(path, disk, mtime);
  if (!ops.shouldReflectExternalChange(cached, disk)) return "unchanged";
  const lines = ops.computeChangedLines(cached ?? "", disk);
  ops.setCachedContent(path, disk);
  const version: ExternalVersion = { content: disk, mtime: mtime ?? 0, hash: diskHash };
  if (cached !== undefined && cachedHash !== undefined) {
    version.replaced = cached;
    version.base = { content: cached, hash: cachedHash, mtime: baseline?.mtime ?? 0 };
  }
  ops.publishExternalChange(path, version, lines);
  return "reflected";
}

// The baseline when the file has its time and size (our own write, heard back).
async function unchangedBaseline(path: string, ops: ExternalChangeOps): Promise<Baseline | null> {
  const baseline = ops.getBaseline(path);
  const size = baseline && ops.knownByteLength?.(baseline.hash);
  if (!baseline || size === undefined || !ops.getFileStat) return null;
  try {
    const stat = await ops.getFileStat(path);
    return stat !== null && stat.mtime === baseline.mtime && stat.size === size ? baseline : null;
  } catch {
    return null;
  }
}

// The operations of this page's stores and backends.
export function defaultExternalChangeOps(openPaths: () => string[]): ExternalChangeOps {
  return {
    openPaths,
    getCachedContent,
    setCachedContent,
    readFileContent: (path) => backendFor(path).readFileContent(path),
    computeContentHash,
    getBaseline,
    getFileMtime: (path) => backendFor(path).getFileMtime(path),
    getFileStat: (path) => backendFor(path).getFileStat?.(path) ?? Promise.resolve(null),
    knownByteLength,
    updateBaselineFromExternal: (path, text, mtime) =>
      noteDiskVersionSeen(path, text, mtime, getCachedContent(path) === text),
    flushPendingEdits,
    isDirty,
    shouldConflict,
    recordConflict: (path, disk) => useSaveStatusStore.getState().recordConflict(path, disk),
    shouldReflectExternalChange,
    computeChangedLines,
    publishExternalChange: (path, version, lines) =>
      useExternalChangeStore.getState().publishExternalChange(path, version, lines),
    pathExists: (path) => backendFor(path).pathExists(path),
    markDeleted: (path) => {
      const store = useSaveStatusStore.getState();
      store.clearConflict(path);
      store.markFailed(path, "deleted", "The file is no longer on disk");
    },
    clearDeleted: (path) => {
      if (failureOf(path)?.reason === "deleted") useSaveStatusStore.getState().clearFailed(path);
    },
  };
}
