// Diagnostics counters for the developer console (window.__lirnPerf).

export type PerfCounter =
  | "indexBuilds"
  | "indexUpserts"
  | "indexReconciles"
  | "backlinkMemoryScans"
  | "watcherBatches"
  | "watcherStructuralBatches"
  | "watcherNoisePathsIgnored"
  | "typingLongTasks";

const RING = 500;
const OPENS = 20;

const counters: Record<string, number> = {};
let typingLongTaskMaxMs = 0;
const latency = { long: [] as number[], short: [] as number[] };
const opens: Record<string, unknown>[] = [];
const themeToggles: { ms: number; elements: number }[] = [];
const startedAt = Date.now();

export function countPerf(name: PerfCounter, by = 1): void {
  counters[name] = (counters[name] ?? 0) + by;
}

export function noteTypingLongTask(ms: number): void {
  countPerf("typingLongTasks");
  typingLongTaskMaxMs = Math.max(typingLongTaskMaxMs, ms);
}

export function recordEditLatency(kind: "long" | "short", ms: number): void {
  const ring = latency[kind];
  ring.push(ms);
  if (ring.length > RING) ring.shift();
}

export function recordThemeToggle(ms: number, elements: number): void {
  themeToggles.push({ ms, elements });
  if (themeToggles.length > OPENS) themeToggles.shift();
}

export function recordOpen(entry: Record<string, unknown>): void {
  opens.push(entry);
  if (opens.length > OPENS) opens.shift();
}

const round1 = (n: number) => Math.round(n * 10) / 10;

// Nearest rank: the sample at rank ceil(p/100 * n), at least 1.
function nearestRank(samples: readonly number[], p: number): number {
  if (samples.length === 0) return 0;
  const sorted = [...samples].sort((a, b) => a - b);
  const rank = Math.max(1, Math.ceil((p / 100) * sorted.length));
  return sorted[Math.min(rank, sorted.length) - 1]!;
}

function summarise(samples: readonly number[]) {
  return {
    count: samples.length,
    p50: round1(nearestRank(samples, 50)),
    p95: round1(nearestRank(samples, 95)),
    max: round1(samples.length ? Math.max(...samples) : 0),
  };
}

export function perfSnapshot() {
  return {
    counters: { ...counters, typingLongTaskMaxMs },
    uptimeSeconds: Math.floor((Date.now() - startedAt) / 1000),
    editLatency: { long: summarise(latency.long), short: summarise(latency.short) },
    opens: [...opens],
    themeToggles: [...themeToggles],
  };
}

export function perfReset(): void {
  for (const key of Object.keys(counters)) delete counters[key];
  typingLongTaskMaxMs = 0;
  latency.long.length = 0;
  latency.short.length = 0;
  opens.length = 0;
  themeToggles.length = 0;
}

export function installPerfGlobal(): void {
  (window as unknown as { __lirnPerf: unknown }).__lirnPerf = {
    snapshot: perfSnapshot,
    reset: perfReset,
    dump() {
      const snap = perfSnapshot();
      console.log(`Lirn build ${__LIRN_BUILD__}`);
      console.table(snap.counters);
      console.table(snap.editLatency);
      console.table(snap.opens);
      console.table(snap.themeToggles);
      console.log("rich editors", document.querySelectorAll(".editor-content").length);
    },
  };
}
