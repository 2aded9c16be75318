// While an editor applies a disk version to its document, no write of that
// path happens; the newest text offered meanwhile is saved when it ends.
import { normalizePath } from "../shared/paths";

const applying = new Map<string, { count: number; deferred?: { path: string; text: string; takes?: number } }>();
let saveDeferred: (path: string, text: string, takes?: number) => void = () => {};

export function setDeferredSaver(save: (path: string, text: string, takes?: number) => void): void {
  saveDeferred = save;
}

export function beginApply(path: string): void {
  const key = normalizePath(path);
  const entry = applying.get(key);
  if (entry) entry.count += 1;
  else applying.set(key, { count: 1 });
}

export function endApply(path: string): void {
  const key = normalizePath(path);
  const entry = applying.get(key);
  if (!entry) return;
  entry.count -= 1;
  if (entry.count > 0) return;
  applying.delete(key);
  if (entry.deferred) saveDeferred(entry.deferred.path, entry.deferred.text, entry.deferred.takes);
}

export const isApplying = (path: string): boolean => applying.has(normalizePath(path));

// True when the text was kept for later.
export function deferWhileApplying(path: string, text: string, takes?: number): boolean {
  const entry = applying.get(normalizePath(path));
  if (!entry) return false;
  entry.deferred = { path, text, takes };
  return true;
}
