// Writes of one path run strictly one after another; different paths run
// side by side.
import { normalizePath } from "../shared/paths";

const tails = new Map<string, Promise<void>>();
const depth = new Map<string, number>();

export function queueFileWrite<T>(path: string, job: () => Promise<T>): Promise<T> {
  const key = normalizePath(path);
  const previous = tails.get(key) ?? Promise.resolve();
  depth.set(key, (depth.get(key) ?? 0) + 1);
  const run = previous.then(job);
  const tail = run.then(
    () => undefined,
    () => undefined,
  );
  tails.set(key, tail);
  void tail.then(() => {
    const left = (depth.get(key) ?? 1) - 1;
    if (left > 0) depth.set(key, left);
    else depth.delete(key);
    if (tails.get(key) === tail) tails.delete(key);
  });
  return run;
}

export const isWriting = (path: string): boolean => depth.has(normalizePath(path));

// Settles once every write queued so far has settled.
export async function allWritesSettled(): Promise<void> {
  while (tails.size > 0) await Promise.all([...tails.values()]);
}
