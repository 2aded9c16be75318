// The disk version each open file's text descends from.
import { computeContentHash } from "./hash";
import type { DiskVersion } from "./saveStatus";
import { backendFor } from "./backend";

export type Baseline = DiskVersion;

const baselines = new Map<string, Baseline>();
// The hash of the version the editor's own text descends from: the last
// version it took in, or its own write since. The watcher moves the baseline
// as soon as it sees a new version, before the editor has taken it in; a
// save must name this one, never the baseline.
const taken = new Map<string, string>();
// Counts the versions the editor took in. A text offered before the latest
// one is older than what the editor shows now and is never written.
const takes = new Map<string, number>();
const bumpTakes = (path: string) => void takes.set(path, (takes.get(path) ?? 0) + 1);

export const getBaseline = (path: string): Baseline | undefined => baselines.get(path);
export const takenHash = (path: string): string | undefined => taken.get(path);
export const takeCount = (path: string): number => takes.get(path) ?? 0;
export function noteTaken(path: string, hash: string): void {
  taken.set(path, hash);
  bumpTakes(path);
}
export function clearBaseline(path: string): void {
  baselines.delete(path);
  taken.delete(path);
  bumpTakes(path);
}

export function renameBaseline(oldPath: string, newPath: string): void {
  const baseline = baselines.get(oldPath);
  if (!baseline) return;
  baselines.delete(oldPath);
  baselines.set(newPath, baseline);
  const hash = taken.get(oldPath);
  taken.delete(oldPath);
  if (hash !== undefined) taken.set(newPath, hash);
  takes.set(newPath, takes.get(oldPath) ?? 0);
  takes.delete(oldPath);
}

// The editor takes this version in (a merge, a resolution).
export function adoptDiskVersion(path: string, version: DiskVersion): void {
  baselines.set(path, { mtime: version.mtime, hash: version.hash, content: version.content });
  noteTaken(path, version.hash);
}

// The editor's own text is on disk now (written by it, or by someone else
// to the same bytes): its newer text descends from it.
export function adoptOwnText(path: string, version: DiskVersion): void {
  baselines.set(path, { mtime: version.mtime, hash: version.hash, content: version.content });
  taken.set(path, version.hash);
}

// The editor's text goes back to descending from this older version: it
// holds keys that a newer one, taken in meanwhile, could not be merged with.
export function restoreBaseline(path: string, version: DiskVersion): void {
  baselines.set(path, { mtime: version.mtime, hash: version.hash, content: version.content });
  taken.set(path, version.hash);
}

// The same text seen again under a new time: the editor's text is untouched.
export function refreshBaseline(path: string, version: DiskVersion): void {
  baselines.set(path, { mtime: version.mtime, hash: version.hash, content: version.content });
}

// The editor takes this text in as it stores it.
export async function updateBaselineFromExternal(path: string, text: string, mtime: number): Promise<void> {
  const hash = await computeContentHash(text);
  baselines.set(path, { mtime, hash, content: text });
  noteTaken(path, hash);
}

// A version the watcher saw, that the editor takes later (or merges), unless
// it holds that very text already.
export async function noteDiskVersionSeen(path: string, text: string, mtime: number, held = false): Promise<void> {
  const hash = await computeContentHash(text);
  baselines.set(path, { mtime, hash, content: text });
  if (held) taken.set(path, hash);
}

// Called by an editor when it mounts for a path: the text it shows is what
// the disk holds now, unless an earlier mount already said so.
export async function registerBaseline(path: string, text: string): Promise<void> {
  if (baselines.has(path)) return;
  let mtime: number | null;
  try {
    mtime = await backendFor(path).getFileMtime(path);
  } catch {
    mtime = null;
  }
  if (mtime === null) return;
  const hash = await computeContentHash(text);
  if (baselines.has(path)) return;
  baselines.set(path, { mtime, hash, content: text });
  noteTaken(path, hash);
}
