// A file watcher that coalesces raw events into batches.
import { fs, type WatchEvent } from "../../host/fs";
import { isDesktopHost } from "../../host/native";
import { toFrontEndPath } from "../../shared/paths";
import { logWarn } from "../../shared/log";
import { classifyEvent, type BatchType, type PathKind } from "./classify";

export interface WatcherBatch {
  type: BatchType;
  paths: string[];
  timestamp: number;
  structural: boolean;
  pathKinds: Record<string, PathKind>;
}

export interface WatcherOptions {
  recursive?: boolean;
  debounceMs?: number;
  maxWaitMs?: number;
  retryDelaysMs?: number[];
  ignorePath?: (path: string) => boolean;
  onStatus?: (status: "watching" | "failed") => void;
}

export interface FileWatcher {
  subscribe(listener: (batch: WatcherBatch) => void): () => void;
  getSnapshot(): WatcherBatch | null;
  restart(): void;
  destroy(): void;
  // For the owner: feed a raw event (the plugin's channel calls this).
  push(event: WatchEvent): void;
}

// The plugin seam, replaceable in tests.
export type WatchStarter = (path: string, recursive: boolean, onEvent: (e: WatchEvent) => void) => Promise<() => void>;
let starter: WatchStarter = (path, recursive, onEvent) => fs.watch(path, recursive, onEvent);
export function setWatchStarter(next: WatchStarter): void {
  starter = next;
}

const inert: FileWatcher = {
  subscribe: () => () => {},
  getSnapshot: () => null,
  restart: () => {},
  destroy: () => {},
  push: () => {},
};

export function createFileWatcher(path: string, options: WatcherOptions = {}): FileWatcher {
  if (!isDesktopHost()) return inert;
  const recursive = options.recursive ?? true;
  const debounceMs = options.debounceMs ?? 500;
  const maxWaitMs = options.maxWaitMs ?? 2000;
  const retries = options.retryDelaysMs ?? [1000, 4000, 15000];

  const listeners = new Set<(b: WatcherBatch) => void>();
  let snapshot: WatcherBatch | null = null;
  let pending = new Map<string, PathKind>();
  let type: BatchType = "modify";
  let firstAt: number | null = null;
  let debounce: ReturnType<typeof setTimeout> | null = null;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;
  let stopWatch: (() => void) | null = null;
  let starting = false;
  let destroyed = false;
  let attempt = 0;

  const emitBatch = () => {
    if (debounce) clearTimeout(debounce);
    debounce = null;
    if (destroyed || pending.size === 0) return;
    const pathKinds = Object.fromEntries(pending);
    const batch: WatcherBatch = {
      type,
      paths: [...pending.keys()],
      timestamp: Date.now(),
      structural: Object.values(pathKinds).includes("structural"),
      pathKinds,
    };
    pending = new Map();
    type = "modify";
    firstAt = null;
    snapshot = batch;
    listeners.forEach((l) => l(batch));
  };

  const push = (event: WatchEvent) => {
    if (destroyed) return;
    const c = classifyEvent(event.type);
    if (c.ignore) return;
    let any = false;
    for (const raw of event.paths) {
      // Forward slashes only: the comparison form of normalizePath is no file path.
      const key = toFrontEndPath(raw);
      if (options.ignorePath?.(key)) continue;
      any = true;
      if (pending.get(key) !== "structural") pending.set(key, c.kind);
    }
    if (!any) return;
    type = c.type;
    const now = Date.now();
    if (firstAt === null) firstAt = now;
    if (now - firstAt >= maxWaitMs) {
      emitBatch();
      return;
    }
    if (debounce) clearTimeout(debounce);
    debounce = setTimeout(emitBatch, debounceMs);
  };

  const start = () => {
    if (destroyed) return;
    starting = true;
    starter(path, recursive, push).then(
      (stop) => {
        starting = false;
        if (destroyed) {
          stop();
          return;
        }
        stopWatch = stop;
        attempt = 0;
        options.onStatus?.("watching");
      },
      (error) => {
        starting = false;
        if (destroyed) return;
        logWarn("File watcher could not start:", error);
        const delay = retries[attempt];
        if (delay === undefined) {
          attempt = 0;
          options.onStatus?.("failed");
          return;
        }
        attempt++;
        retryTimer = setTimeout(() => {
          retryTimer = null;
          start();
        }, delay);
      },
    );
  };

  start();

  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getSnapshot: () => snapshot,
    restart() {
      if (destroyed || stopWatch || starting || retryTimer) return;
      attempt = 0;
      start();
    },
    destroy() {
      destroyed = true;
      if (debounce) clearTimeout(debounce);
      if (retryTimer) clearTimeout(retryTimer);
      pending = new Map();
      stopWatch?.();
      stopWatch = null;
      listeners.clear();
    },
    push,
  };
}
