// Editors that batch their changes register a flush, so a save, a watcher
// check or the quit can ask for their newest text first.
import { normalizePath } from "../shared/paths";
import { logWarn } from "../shared/log";

type Flush = () => void | Promise<void>;

const registry = new Map<string, Set<Flush>>();

export function registerPendingEdits(path: string, flush: Flush): () => void {
  const key = normalizePath(path);
  let set = registry.get(key);
  if (!set) registry.set(key, (set = new Set()));
  set.add(flush);
  return () => {
    const current = registry.get(key);
    if (!current) return;
    current.delete(flush);
    if (current.size === 0) registry.delete(key);
  };
}

async function runAll(flushes: Iterable<Flush>): Promise<void> {
  for (const flush of [...flushes]) {
    try {
      await flush();
    } catch (error) {
      logWarn("pending edits flush failed", error);
    }
  }
}

export const flushPendingEdits = (path: string): Promise<void> => runAll(registry.get(normalizePath(path)) ?? []);

// Every editor of `path` or of a file below it.
export const flushPendingEditsUnder = (path: string): Promise<void> => {
  const key = normalizePath(path);
  return runAll([...registry].filter(([p]) => p === key || p.startsWith(key + "/")).flatMap(([, set]) => [...set]));
};

export const flushAllPendingEdits = (): Promise<void> => runAll([...registry.values()].flatMap((set) => [...set]));
