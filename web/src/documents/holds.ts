// While a merge review is open, each write of the path records the editor's
// newest text and writes what `toFile` makes of it (null skips the write).
import { normalizePath } from "../shared/paths";

export type ToFile = (text: string) => string | null;

interface Hold {
  base: string;
  toFile: ToFile;
  latest?: { path: string; text: string };
  wrote: boolean;
}

const holds = new Map<string, Hold>();
let saveReleased: (path: string, text: string) => void = () => {};

export function setReleaseSaver(save: (path: string, text: string) => void): void {
  saveReleased = save;
}

export function holdSaves(path: string, base: string, toFile: ToFile): void {
  const key = normalizePath(path);
  const hold = holds.get(key);
  if (hold) hold.toFile = toFile;
  else holds.set(key, { base, toFile, wrote: false });
}

export function releaseSaves(path: string, options: { discard?: boolean } = {}): void {
  const key = normalizePath(path);
  const hold = holds.get(key);
  if (!hold) return;
  holds.delete(key);
  if (!options.discard && hold.latest) saveReleased(hold.latest.path, hold.latest.text);
}

export const isHeld = (path: string): boolean => holds.has(normalizePath(path));
export const heldBase = (path: string): string | undefined => holds.get(normalizePath(path))?.base;
export const heldWrote = (path: string): boolean => holds.get(normalizePath(path))?.wrote ?? false;

// The text to write for a held path: undefined when not held, null to skip.
export function passThroughHold(path: string, text: string): string | null | undefined {
  const hold = holds.get(normalizePath(path));
  if (!hold) return undefined;
  hold.latest = { path, text };
  return hold.toFile(text);
}

export function noteHeldWrite(path: string): void {
  const hold = holds.get(normalizePath(path));
  if (hold) hold.wrote = true;
}
