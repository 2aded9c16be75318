// The disk version each open file's text descends from.
import { computeContentHash } from "./hash";
import type { DiskVersion } from "./saveStatus";
import { backendFor } from "./backend";

export type Baseline = DiskVersion;

const baselines = new Map<string, Baseline>();

export const getBaseline = (path: string): Baseline | undefined => baselines.get(path);
export const clearBaseline = (path: string): void => void baselines.delete(path);
export const allBaselinePaths = (): string[] => [...baselines.keys()];

export function renameBaseline(oldPath: string, newPath: string): void {
  const baseline = baselines.get(oldPath);
  if (!baseline) return;
  baselines.delete(oldPath);
  baselines.set(newPath, baseline);
}

export function adoptDiskVersion(path: string, version: DiskVersion): void {
  baselines.set(path, { mtime: version.mtime, hash: version.hash, content: version.content });
}

export async function updateBaselineFromExternal(path: string, text: string, mtime: number): Promise<void> {
  baselines.set(path, { mtime, hash: await computeContentHash(text), content: text });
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
  if (!baselines.has(path)) baselines.set(path, { mtime, hash, content: text });
}
