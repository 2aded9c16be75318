// Long-note benchmark: open time and typing latency (key press to the next
// painted frame) of the long-note editor at 100k, 300k and 1M words, against
// a bare CodeMirror 6 editor with the stock Markdown mode on the same text,
// measured in the same run. Each size is opened and typed in RUNS times
// (LIRN_BENCH_RUNS, default 3), each run on a fresh page, and the medians
// are printed with the machine's load.
import { build as esbuild } from "esbuild";
import { loadavg } from "node:os";
import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { launch, oneNoteHostScript, serve } from "../../web/e2e/harness";
// @ts-expect-error: plain JavaScript shared by every bench.
import { atLoad, startStress } from "../load.mjs";

const web = process.cwd();
// Keys typed (LIRN_BENCH_TYPED): enough for a p95 to mean something.
const KEYS = Number(process.env.LIRN_BENCH_TYPED ?? 200);
const RUNS = Math.max(1, Number(process.env.LIRN_BENCH_RUNS ?? 3) || 3);

function note(words: number): string {
  const parts: string[] = [];
  let count = 0;
  for (let i = 0; count < words; i++) {
    const p =
      i % 20 === 0
        ? `## Section ${i}`
        : i % 7 === 0
          ? `- item ${i} with *emphasis*\n- another item\n- third item`
          : `Paragraph ${i} with some **bold** text, a [link](https://example.com) and plain words to fill the line.`;
    parts.push(p);
    count += p.split(/\s+/).length;
  }
  return parts.join("\n\n") + "\n";
}

const LATENCY_PROBE = `(() => {
  window.__latencies = [];
  document.addEventListener("keydown", () => {
    const t0 = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__latencies.push(performance.now() - t0), 0));
  }, true);
})();`;

// The editor's own work per key: its update (the transaction and every
// plugin) and its measure pass, in ms, wrapped around the view's methods.
const WORK_PROBE = `((view) => {
  window.__work = { update: 0, measure: 0 };
  for (const name of ["update", "measure"]) {
    const own = view[name].bind(view);
    view[name] = (...args) => {
      const t = performance.now();
      try { return own(...args); } finally { window.__work[name] += performance.now() - t; }
    };
  }
})`;

async function work(
  page: Page,
  viewExpr: string,
): Promise<() => Promise<string>> {
  await page.evaluate(`${WORK_PROBE}(${viewExpr})`);
  return async () => {
    const w = (await page.evaluate("window.__work")) as {
      update: number;
      measure: number;
    };
    return `update ${(w.update / KEYS).toFixed(2)} ms/key, measure ${(w.measure / KEYS).toFixed(2)} ms/key`;
  };
}

async function typeAndMeasure(page: Page): Promise<number[]> {
  await page.evaluate(
    () => ((window as unknown as { __latencies: number[] }).__latencies = []),
  );
  for (let i = 0; i < KEYS; i++) {
    await page.keyboard.type(i % 10 === 9 ? " " : "x");
    await page.waitForTimeout(40);
  }
  await page.waitForTimeout(300);
  return page.evaluate(
    () => (window as unknown as { __latencies: number[] }).__latencies,
  );
}

type TraceEvent = {
  name: string;
  ph: string;
  ts: number;
  dur?: number;
  pid: number;
  tid: number;
  args?: { name?: string; data?: { type?: string } };
};

// The page thread's time per key by kind of top-level task (LIRN_BENCH_TRACE):
// key events (with the editor's reading of the change, which runs in them or
// in the microtasks right after), the animation frame (the editor's
// measure), style and layout, paint and commit.
const TOP_LEVEL: Record<string, string> = {
  EventDispatch: "events",
  RunMicrotasks: "microtasks",
  FireAnimationFrame: "frame callbacks",
  TimerFire: "timers",
  FireIdleCallback: "idle callbacks",
  UpdateLayoutTree: "style",
  Layout: "layout",
  PrePaint: "paint",
  Paint: "paint",
  Layerize: "paint",
  Commit: "commit",
};

async function traced<T>(
  page: Page,
  f: () => Promise<T>,
): Promise<[T, string]> {
  if (!process.env.LIRN_BENCH_TRACE) return [await f(), ""];
  const cdp = await page.context().newCDPSession(page);
  const events: TraceEvent[] = [];
  cdp.on("Tracing.dataCollected", (d) =>
    events.push(...(d.value as TraceEvent[])),
  );
  const done = new Promise<void>((r) =>
    cdp.once("Tracing.tracingComplete", () => r()),
  );
  await cdp.send("Tracing.start", {
    categories:
      "devtools.timeline,disabled-by-default-devtools.timeline,v8.execute",
    transferMode: "ReportEvents",
  });
  const result = await f();
  await cdp.send("Tracing.end");
  await done;
  const main = events.find(
    (e) => e.name === "thread_name" && e.args?.name === "CrRendererMain",
  );
  const sums = new Map<string, number>();
  let frames = 0;
  let end = 0;
  for (const e of events
    .filter((x) => x.pid === main?.pid && x.tid === main?.tid && x.ph === "X")
    .sort((a, b) => a.ts - b.ts)) {
    if (e.name === "PrePaint") frames++;
    const kind = TOP_LEVEL[e.name];
    if (!kind || !e.dur || e.ts < end) continue;
    end = e.ts + e.dur;
    const k = kind === "events" ? `${e.args?.data?.type ?? "?"} event` : kind;
    sums.set(k, (sums.get(k) ?? 0) + e.dur / 1000);
  }
  const split = [...sums]
    .sort((a, b) => b[1] - a[1])
    .filter(([, v]) => v / KEYS >= 0.05)
    .map(([k, v]) => `${k} ${(v / KEYS).toFixed(2)}`)
    .join(", ");
  await cdp.detach();
  return [result, `${split} ms/key; ${(frames / KEYS).toFixed(1)} frames/key`];
}

type Node = {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
  hitCount?: number;
  children?: number[];
};
type Profile = { nodes: Node[]; samples: number[]; timeDeltas: number[] };

// The profile's top items in ms (each sample weighted by its own interval,
// which a loaded machine stretches): by self time, by inclusive time, and
// per busy stretch.
function printProfile(
  what: string,
  { profile: prof }: { profile: Profile },
): void {
  const keyOf = (n: Node) =>
    `${n.callFrame.functionName || "(anon)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber}`;
  const byId = new Map(prof.nodes.map((n) => [n.id, n]));
  const parent = new Map<number, number>();
  for (const n of prof.nodes)
    for (const c of n.children ?? []) parent.set(c, n.id);
  const ms = (i: number) =>
    (prof.timeDeltas[i + 1] ?? prof.timeDeltas[i] ?? 0) / 1000;
  const add = (m: Map<string, number>, k: string, v: number) =>
    m.set(k, (m.get(k) ?? 0) + v);
  const top = (m: Map<string, number>, n: number) =>
    [...m]
      .sort((a, b) => b[1] - a[1])
      .slice(0, n)
      .map(([k, v]) => `   ${v.toFixed(1)}\t${k}`)
      .join("\n");
  const inclusive = (ids: number[], m: Map<string, number>) => {
    for (const i of ids) {
      const seen = new Set<string>();
      for (
        let n: number | undefined = prof.samples[i];
        n !== undefined;
        n = parent.get(n)
      )
        seen.add(keyOf(byId.get(n)!));
      for (const k of seen) add(m, k, ms(i));
    }
  };
  const self = new Map<string, number>();
  const busy: number[] = [];
  // Busy stretches (gaps under 2 ms joined) over 40 ms.
  let t = 0;
  let run: { start: number; end: number; ids: number[] } | null = null;
  const runs: { start: number; end: number; ids: number[] }[] = [];
  prof.samples.forEach((id, i) => {
    t += prof.timeDeltas[i]! / 1000;
    add(self, keyOf(byId.get(id)!), ms(i));
    if (byId.get(id)!.callFrame.functionName === "(idle)") return;
    busy.push(i);
    if (!run || t - run.end > 2)
      runs.push((run = { start: t, end: t, ids: [] }));
    run.end = t;
    run.ids.push(i);
  });
  console.log(`-- self, ${what} (ms)`);
  console.log(top(self, 30));
  const total = new Map<string, number>();
  inclusive(busy, total);
  console.log(`-- inclusive, all ${what} (ms)`);
  console.log(top(total, 70));
  for (const r of runs.filter((x) => x.end - x.start > 40)) {
    const incl = new Map<string, number>();
    inclusive(r.ids, incl);
    console.log(`-- busy ${r.start.toFixed(0)}..${r.end.toFixed(0)} ms`);
    console.log(top(incl, 25));
  }
}

const pct = (xs: number[], p: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] ?? NaN;
};

const load = () =>
  loadavg()
    .map((x) => x.toFixed(2))
    .join(" ");

interface Run {
  open: number;
  baseOpen: number;
  p50: number;
  p95: number;
  b50: number;
  b95: number;
  work: string;
  baseWork: string;
  trace: string;
  baseTrace: string;
}

// One opening and typing of the note in the long-note editor and in the bare
// editor, each on a fresh page. Both open times run to the first line drawn.
async function oneRun(
  browser: Browser,
  origin: string,
  baselineJs: string,
  text: string,
  profile: boolean,
): Promise<Run> {
  const baseCtx = await browser.newContext();
  const base = await baseCtx.newPage();
  base.setDefaultTimeout(120_000);
  await base.setContent(
    `<div id="editor"></div><script>${baselineJs}</script>`,
  );
  await base.evaluate(LATENCY_PROBE);
  // The text is handed over first, so its transfer is not counted as opening.
  await base.evaluate(
    (t) => ((window as unknown as { __text: string }).__text = t),
    text,
  );
  const b0 = Date.now();
  await base.evaluate(() =>
    (window as unknown as { openBaseline: (t: string) => number }).openBaseline(
      (window as unknown as { __text: string }).__text,
    ),
  );
  await base.locator(".cm-content .cm-line").first().waitFor();
  const baseOpen = Date.now() - b0;
  // Clicked on the same line as the long note, so both type inside the same
  // wrapped paragraph with the pointer resting over the text.
  await base.locator(".cm-content .cm-line").nth(2).click();
  const baseWork = await work(base, "window.__bareView");
  const [baseTyping, baseTrace] = await traced(base, () =>
    typeAndMeasure(base),
  );
  const baseWorkText = await baseWork();
  await baseCtx.close();

  const path = "/w/bench.md";
  const ctx = await browser.newContext();
  const p = await ctx.newPage();
  p.setDefaultTimeout(120_000);
  await p.addInitScript(oneNoteHostScript(path, text));
  await p.addInitScript(LATENCY_PROBE);
  // Every size opens in the long-note editor (the default threshold asks for 10,000 blocks).
  await p.addInitScript(`localStorage.setItem("lirn.longNoteBlocks", "1000");`);
  await p.goto(`${origin}/workspace?path=/w`);
  await p.locator(`[data-path="${path}"]`).waitFor();
  const cdp = profile ? await ctx.newCDPSession(p) : null;
  if (cdp) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    await cdp.send("Profiler.start");
  }
  const t0 = Date.now();
  await p.locator(`[data-path="${path}"]`).click();
  await p.locator(".long-note .cm-content .cm-line").first().waitFor();
  const open = Date.now() - t0;
  if (cdp) {
    printProfile(
      "opening",
      (await cdp.send("Profiler.stop")) as { profile: Profile },
    );
    await cdp.send("Profiler.start");
  }
  await p.locator(".long-note .cm-line").nth(2).click();
  const lnWork = await work(p, "window.__lirnLongNote");
  const [typing, lnTrace] = await traced(p, () => typeAndMeasure(p));
  const lnWorkText = await lnWork();
  if (cdp)
    printProfile(
      "typing",
      (await cdp.send("Profiler.stop")) as { profile: Profile },
    );
  if (process.env.LIRN_BENCH_KEYS)
    console.log(
      `  keys: ${typing.map((x) => x.toFixed(0)).join(" ")}\n  bare: ${baseTyping.map((x) => x.toFixed(0)).join(" ")}`,
    );
  await ctx.close();
  return {
    open,
    baseOpen,
    p50: pct(typing, 50),
    p95: pct(typing, 95),
    b50: pct(baseTyping, 50),
    b95: pct(baseTyping, 95),
    work: lnWorkText,
    baseWork: baseWorkText,
    trace: lnTrace,
    baseTrace: baseTrace,
  };
}

async function main(): Promise<void> {
  const stress = startStress();
  console.log(`${stress.label}${atLoad()}`);
  const outDir = resolve(web, "node_modules/.cache/lirn-bench/long-note-dist");
  process.env.NODE_ENV = "production";
  const profile = !!process.env.LIRN_BENCH_PROFILE;
  // LIRN_BENCH_DIST names a bundle built before, e.g. of another commit, to compare two in turn.
  const dist = process.env.LIRN_BENCH_DIST;
  if (!dist)
    await build({
      root: web,
      mode: "production",
      logLevel: "silent",
      build: { outDir, emptyOutDir: true, minify: !profile },
    });
  const baseline = await esbuild({
    entryPoints: [resolve(web, "../bench/long-note/baseline.ts")],
    bundle: true,
    write: false,
    format: "iife",
    nodePaths: [resolve(web, "node_modules")],
  });
  const baselineJs = baseline.outputFiles[0]!.text;
  const { server, origin } = await serve(dist ? resolve(dist) : outDir);
  const browser = await launch();
  try {
    const sizes = [
      ["100k words", 100_000],
      ["300k words", 300_000],
      ["1M words", 1_000_000],
    ] as const;
    for (const [label, words] of sizes.filter((_, i) =>
      (process.env.LIRN_BENCH_SIZES ?? (profile ? "0" : "012")).includes(
        String(i),
      ),
    )) {
      const text = note(words);
      const runs: Run[] = [];
      for (let r = 0; r < RUNS; r++) {
        const run = await oneRun(
          browser,
          origin,
          baselineJs,
          text,
          profile && r === 0,
        );
        runs.push(run);
        console.log(
          `${label.padEnd(10)} run ${r + 1}/${RUNS} (load ${load()}): open ${run.open} ms (bare ${run.baseOpen} ms); ` +
            `typing p50 ${run.p50.toFixed(1)} ms, p95 ${run.p95.toFixed(1)} ms (bare p50 ${run.b50.toFixed(1)} ms, p95 ${run.b95.toFixed(1)} ms)`,
        );
        console.log(`  editor work: ${run.work}; bare: ${run.baseWork}`);
        if (run.trace)
          console.log(
            `  page thread: ${run.trace}\n  bare page thread: ${run.baseTrace}`,
          );
      }
      const m = (f: (x: Run) => number) => pct(runs.map(f), 50);
      console.log(
        `${label.padEnd(10)} (${(text.length / 1e6).toFixed(1)} M chars) median of ${RUNS} (load ${load()}): open ${m((x) => x.open)} ms ` +
          `(bare editor ${m((x) => x.baseOpen)} ms, ${(m((x) => x.open) / m((x) => x.baseOpen)).toFixed(1)}×); ` +
          `typing p50 ${m((x) => x.p50).toFixed(1)} ms, p95 ${m((x) => x.p95).toFixed(1)} ms ` +
          `(bare p50 ${m((x) => x.b50).toFixed(1)} ms, ${(m((x) => x.p50) / m((x) => x.b50)).toFixed(2)}×, bare p95 ${m((x) => x.b95).toFixed(1)} ms)`,
      );
    }
  } finally {
    await browser.close();
    server.close();
    stress.stop();
  }
}

void main().catch((e) => {
  console.error(e);
  process.exit(1);
});
