// The word and character counts of notes, for the count line and the
// inspector: counted in a worker, cached for the last few files, nudged
// optimistically while typing and settled by a recount afterwards.
import { useSyncExternalStore } from "react";
import { countDocument, type DocumentStats } from "./wordCount";
import { logWarn } from "../../shared/log";
import { queryClient, queryKeys } from "../../stores/queryClient";

const CACHE_SIZE = 8;
const DELTA_MS = 250;
const SETTLE_MS = 1200;
const RECOUNT_SPACING_MS = 600;
const RECOUNT_DEBOUNCE_MS = 120;
const FALLBACK_LIMIT = 120_000;

export interface ShownStats {
  filePath: string;
  stats: DocumentStats;
  settling: boolean;
}

interface Request {
  filePath: string;
  text: string;
  waiters: (() => void)[];
}

const cache = new Map<string, DocumentStats>();
let shown: ShownStats | null = null;
// Typing deltas not shown yet: summed, and those still to be counted.
let pendingDelta: {
  filePath: string;
  words: number;
  characters: number;
  counted: boolean;
  later: (() => DocumentStats)[];
  timer: ReturnType<typeof setTimeout>;
} | null = null;
let pendingSettle: { filePath: string; timer: ReturnType<typeof setTimeout> } | null = null;
let pendingRecount: { filePath: string; text: string; timer: ReturnType<typeof setTimeout> } | null = null;
let lastRecountAt = -Infinity;
let nextId = 1;
const outstanding = new Map<number, Request>();
const newestAnswered = new Map<string, number>();
const listeners = new Set<() => void>();

type WorkerLike = Pick<Worker, "postMessage" | "terminate"> & {
  onmessage: ((e: MessageEvent) => void) | null;
  onerror: ((e: unknown) => void) | null;
};
let worker: WorkerLike | null = null;
let workerFailed = false;
let makeWorker: () => WorkerLike | null = () =>
  typeof Worker === "undefined"
    ? null
    : (new Worker(new URL("./wordCountWorker.ts", import.meta.url), { type: "module" }) as WorkerLike);

function notify(): void {
  for (const l of listeners) l();
}

function remember(filePath: string, stats: DocumentStats): void {
  cache.delete(filePath);
  cache.set(filePath, stats);
  while (cache.size > CACHE_SIZE) cache.delete(cache.keys().next().value!);
}

function show(filePath: string, stats: DocumentStats, settling: boolean): void {
  shown = { filePath, stats, settling };
  notify();
}

function answer(id: number, stats: DocumentStats): void {
  const req = outstanding.get(id);
  if (!req) return;
  outstanding.delete(id);
  // An answer overtaken by a newer request is not shown, and is cached only
  // until the newer one is in.
  const newer =
    (newestAnswered.get(req.filePath) ?? 0) > id ||
    [...outstanding.entries()].some(([other, r]) => other > id && r.filePath === req.filePath);
  if (!newer) {
    newestAnswered.set(req.filePath, id);
    remember(req.filePath, stats);
    show(req.filePath, stats, false);
  } else if ((newestAnswered.get(req.filePath) ?? 0) < id) remember(req.filePath, stats);
  for (const w of req.waiters) w();
}

function dropWorker(error: unknown): void {
  logWarn("document stats worker failed", error);
  workerFailed = true;
  worker?.terminate();
  worker = null;
  // What was sent to it is counted here instead.
  for (const [id, req] of [...outstanding]) countHere(id, req);
}

function workerFor(): WorkerLike | null {
  if (worker || workerFailed) return worker;
  try {
    worker = makeWorker();
  } catch (error) {
    workerFailed = true;
    logWarn("document stats worker unavailable", error);
    return null;
  }
  if (!worker) {
    workerFailed = true;
    return null;
  }
  worker.onmessage = (e: MessageEvent<{ id: number; stats: DocumentStats }>) => answer(e.data.id, e.data.stats);
  worker.onerror = (e) => dropWorker(e);
  return worker;
}

function countHere(id: number, req: Request): void {
  if (req.text.length <= FALLBACK_LIMIT) return answer(id, countDocument(req.text));
  outstanding.delete(id);
  if (shown?.filePath === req.filePath) show(req.filePath, shown.stats, false);
  for (const w of req.waiters) w();
}

function recount(filePath: string, text: string): number {
  const id = nextId++;
  lastRecountAt = Date.now();
  const req: Request = { filePath, text, waiters: [] };
  outstanding.set(id, req);
  if (shown?.filePath === filePath && !shown.settling) show(filePath, shown.stats, true);
  const w = workerFor();
  if (w) {
    try {
      w.postMessage({ id, markdown: text });
      return id;
    } catch (error) {
      dropWorker(error);
    }
  }
  countHere(id, req);
  return id;
}

// The active file's content changed: recount it, at once when the last
// recount is long enough ago, else shortly after the typing pauses. A note
// too large to count here always waits: handing it to the worker copies the
// whole text, which would hold up the note's first drawn line.
export function scheduleContentRecount(filePath: string, text: string): void {
  if (pendingRecount) clearTimeout(pendingRecount.timer);
  pendingRecount = null;
  const wait = lastRecountAt + RECOUNT_SPACING_MS - Date.now();
  if (wait <= 0 && text.length <= FALLBACK_LIMIT) {
    recount(filePath, text);
    return;
  }
  pendingRecount = {
    filePath,
    text,
    timer: setTimeout(() => {
      const p = pendingRecount;
      pendingRecount = null;
      if (p) recount(p.filePath, p.text);
    }, RECOUNT_DEBOUNCE_MS),
  };
}

function applyDelta(): void {
  const d = pendingDelta;
  pendingDelta = null;
  if (!d) return;
  clearTimeout(d.timer);
  let { words, characters, counted } = d;
  for (const count of d.later) {
    const x = count();
    if (x.words === 0 && x.characters === 0) continue;
    words += x.words;
    characters += x.characters;
    counted = true;
  }
  if (!counted) return;
  const base = shown?.filePath === d.filePath ? shown.stats : cache.get(d.filePath);
  if (!base) return;
  const next = { words: Math.max(0, base.words + words), characters: Math.max(0, base.characters + characters) };
  remember(d.filePath, next);
  show(d.filePath, next, true);
  if (pendingSettle) clearTimeout(pendingSettle.timer);
  pendingSettle = {
    filePath: d.filePath,
    timer: setTimeout(() => {
      const p = pendingSettle;
      pendingSettle = null;
      const text = p ? queryClient.getQueryData<string>(queryKeys.file(p.filePath)) : undefined;
      if (p && typeof text === "string") recount(p.filePath, text);
    }, SETTLE_MS),
  };
}

// A typing change of a note, as words and characters gained or lost, or as
// a function counting them: that one runs when the change is shown, not in
// the key's frame. A change that counts to nothing shows nothing.
export function reportStatsDelta(filePath: string, delta: DocumentStats | (() => DocumentStats)): void {
  if (pendingDelta && pendingDelta.filePath !== filePath) applyDelta();
  pendingDelta ??= {
    filePath,
    words: 0,
    characters: 0,
    counted: false,
    later: [],
    timer: setTimeout(applyDelta, DELTA_MS),
  };
  if (typeof delta === "function") {
    pendingDelta.later.push(delta);
    return;
  }
  pendingDelta.words += delta.words;
  pendingDelta.characters += delta.characters;
  pendingDelta.counted = true;
}

// The up-to-date counts of a file, once every count under way has answered.
export async function awaitStats(filePath: string): Promise<DocumentStats | null> {
  const pending = pendingRecount;
  if (pending && pending.filePath === filePath) {
    clearTimeout(pending.timer);
    pendingRecount = null;
    recount(filePath, pending.text);
  } else if (!pending && ![...outstanding.values()].some((r) => r.filePath === filePath)) {
    const text = queryClient.getQueryData<string>(queryKeys.file(filePath));
    if (typeof text === "string") recount(filePath, text);
  }
  const waits = [...outstanding.values()]
    .filter((r) => r.filePath === filePath)
    .map((r) => new Promise<void>((res) => r.waiters.push(res)));
  await Promise.all(waits);
  return cache.get(filePath) ?? null;
}

export function statsFor(filePath: string): ShownStats | null {
  if (shown?.filePath === filePath) return shown;
  const c = cache.get(filePath);
  return c ? { filePath, stats: c, settling: false } : null;
}

function subscribe(l: () => void): () => void {
  listeners.add(l);
  return () => listeners.delete(l);
}

let snapshotKey = "";
let snapshot: ShownStats | null = null;
function snapshotFor(filePath: string): ShownStats | null {
  const s = statsFor(filePath);
  const key = s ? `${filePath}\0${s.stats.words}\0${s.stats.characters}\0${s.settling}` : `${filePath}\0-`;
  if (key !== snapshotKey) {
    snapshotKey = key;
    snapshot = s;
  }
  return snapshot;
}

export function useDocumentStats(filePath: string): ShownStats | null {
  return useSyncExternalStore(
    subscribe,
    () => snapshotFor(filePath),
    () => snapshotFor(filePath),
  );
}

export function resetStatsForTests(make?: () => WorkerLike | null): void {
  for (const p of [pendingDelta, pendingSettle, pendingRecount]) if (p) clearTimeout(p.timer);
  pendingDelta = pendingSettle = pendingRecount = null;
  cache.clear();
  shown = null;
  outstanding.clear();
  newestAnswered.clear();
  lastRecountAt = -Infinity;
  worker?.terminate();
  worker = null;
  workerFailed = false;
  if (make) makeWorker = make;
  snapshotKey = "";
  notify();
}

function dump(path?: string): unknown {
  const filePath = path ?? shown?.filePath ?? "";
  const state = {
    filePath,
    shown: shown?.filePath === filePath ? shown : null,
    cached: cache.get(filePath) ?? null,
    pendingDelta:
      pendingDelta?.filePath === filePath
        ? { words: pendingDelta.words, characters: pendingDelta.characters, uncounted: pendingDelta.later.length }
        : null,
    settlePending: pendingSettle?.filePath === filePath,
    recountPending: pendingRecount?.filePath === filePath,
    outstanding: [...outstanding.entries()].filter(([, r]) => r.filePath === filePath).map(([id]) => id),
    worker: worker ? "running" : workerFailed ? "failed" : "not started",
  };
  console.info("[lirn] stats", state);
  return state;
}

(globalThis as { __lirnStats?: { dump: typeof dump } }).__lirnStats = { dump };
