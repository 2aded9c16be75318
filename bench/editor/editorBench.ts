// Editor benchmark in headless Chromium: open time and typing latency (key
// press to the next painted frame) of the rich editor for generated notes,
// against a bare ProseMirror editor, empty and holding the same text,
// measured in the same runs. Several runs; medians at the end.
import { build as esbuild } from "esbuild";
import { resolve } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { build } from "vite";
import { launch, oneNoteHostScript, serve } from "../../web/e2e/harness";
import {
  KEEP_RICH,
  KEY_DELAY_MS,
  KEYS,
  LATENCY_PROBE,
  OPEN_PROBE,
  PLACES,
  PLACE_PROBE,
  type Place,
  RUNS,
  Runs,
  type Sample,
  SIZES_KB,
  bareOf,
  buildsFrom,
  inTurn,
  modesFor,
  note,
  pct,
  placed,
  sizeLabel,
  typedKeys,
} from "./common";
// @ts-expect-error: plain JavaScript shared by every bench.
import { atLoad, startStress } from "../load.mjs";

const web = process.cwd();

async function typeAndMeasure(page: Page): Promise<number[]> {
  await page.evaluate(
    () => ((window as unknown as { __keyTimes: unknown[] }).__keyTimes = []),
  );
  for (const key of typedKeys()) {
    await page.keyboard.type(key);
    await page.waitForTimeout(KEY_DELAY_MS);
  }
  await page.waitForTimeout(300);
  return page.evaluate(() =>
    (window as unknown as { __latencies: () => number[] }).__latencies(),
  );
}

// Scrolls to the place and clicks the start of the block there.
async function clickAt(page: Page, selector: string, place: Place) {
  const point = await page.evaluate(
    ([sel, at]) =>
      (
        window as unknown as {
          __placeCaret: (
            s: string,
            p: string,
          ) => Promise<{ x: number; y: number }>;
        }
      ).__placeCaret(sel, at),
    [selector, place] as const,
  );
  await page.mouse.click(point.x, point.y);
}

async function bare(
  browser: Browser,
  baselineJs: string,
  text?: string,
): Promise<[Place, Sample][]> {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(120_000);
    await page.setContent(
      `<div id="editor"></div><script>${baselineJs}</script>`,
    );
    await page.evaluate(LATENCY_PROBE);
    const open = await page.evaluate(
      (t) =>
        (
          window as unknown as { openBaseline: (t?: string) => number }
        ).openBaseline(t ?? undefined),
      text ?? null,
    );
    await page.evaluate(PLACE_PROBE);
    const out: [Place, Sample][] = [];
    for (const place of text ? PLACES : (["start"] as const)) {
      // Clicked where the rich editor's run clicks, so both type with the
      // pointer resting over the line (hover hit-testing costs each frame
      // something the programmatic focus alone would not pay).
      await clickAt(page, ".ProseMirror > p", place);
      const tracing =
        text && text.length >= 10_000 && process.env.LIRN_BENCH_TRACE
          ? await startTrace(page)
          : null;
      const typing = await typeAndMeasure(page);
      if (tracing) await tracing();
      out.push([
        place,
        { editor: "bare", open, p50: pct(typing, 50), p95: pct(typing, 95) },
      ]);
    }
    return out;
  } finally {
    await context.close();
  }
}

async function app(
  browser: Browser,
  origin: string,
  text: string,
  keepRich: boolean,
  profile: boolean,
) {
  const path = "/w/bench.md";
  const ctx = await browser.newContext();
  try {
    const p = await ctx.newPage();
    p.setDefaultTimeout(120_000);
    await p.addInitScript(oneNoteHostScript(path, text));
    if (keepRich) await p.addInitScript(KEEP_RICH);
    if (process.env.LIRN_BENCH_CONSOLE)
      p.on("console", (m) => console.log(`  [page] ${m.text()}`));
    if (profile) await p.addInitScript(RENDER_PROBE);
    await p.addInitScript(LATENCY_PROBE);
    await p.goto(`${origin}/workspace?path=/w`);
    await p.locator(`[data-path="${path}"]`).waitFor();
    // LIRN_BENCH_PROFILE=open profiles the opening instead of the typing.
    const openProfile =
      profile && process.env.LIRN_BENCH_PROFILE === "open"
        ? await ctx.newCDPSession(p)
        : null;
    if (openProfile) {
      await openProfile.send("Profiler.enable");
      await openProfile.send("Profiler.start");
    }
    await p.evaluate(OPEN_PROBE);
    const t0 = Date.now();
    await p.locator(`[data-path="${path}"]`).click();
    await p
      .locator(
        ".editor-content__body .ProseMirror, .long-note .cm-content .cm-line",
      )
      .first()
      .waitFor();
    const open = Date.now() - t0;
    const rich =
      (await p.locator(".editor-content__body .ProseMirror").count()) > 0;
    await p.waitForFunction(
      () => !document.querySelector("[data-hydrated-fraction]"),
      null,
      { polling: 50 },
    );
    let complete = Date.now() - t0;
    let stall: number | undefined;
    if (rich) {
      await p.evaluate(() => {
        const w = window as unknown as {
          __bench: { complete?: number; t0: number };
        };
        w.__bench.complete ??= performance.now() - w.__bench.t0;
      });
      await p.waitForFunction(
        () =>
          (window as unknown as { __bench: { done: boolean } }).__bench.done,
        null,
        { polling: 100 },
      );
      const b = (await p.evaluate("window.__bench")) as {
        complete: number;
        stall: number;
      };
      complete = b.complete;
      stall = b.stall;
    }
    if (openProfile) printProfile(await openProfile.send("Profiler.stop"));
    await p.evaluate(PLACE_PROBE);
    const out: [Place, Sample][] = [];
    for (const place of PLACES) {
      await clickAt(
        p,
        rich ? ".editor-content__body .ProseMirror > p" : ".long-note .cm-line",
        place,
      );
      out.push([
        place,
        {
          editor: rich ? "rich" : "long note",
          open,
          complete,
          stall,
          ...(await typeProfiled(
            p,
            ctx,
            profile && !openProfile && place === PLACES[0],
          )),
        },
      ]);
    }
    return out;
  } finally {
    await ctx.close();
  }
}

// Types at the caret, with the profiles and traces asked for.
async function typeProfiled(
  p: Page,
  ctx: BrowserContext,
  profile: boolean,
): Promise<{ p50: number; p95: number }> {
  const cdp = profile ? await ctx.newCDPSession(p) : null;
  if (cdp) {
    await cdp.send("Profiler.enable");
    await cdp.send("Profiler.start");
  }
  const tracing =
    profile && process.env.LIRN_BENCH_TRACE ? await startTrace(p) : null;
  const typing = await typeAndMeasure(p);
  if (tracing) await tracing();
  if (cdp) {
    printProfile(await cdp.send("Profiler.stop"));
    console.log(
      `React renders while typing ${KEYS} keys:`,
      await p.evaluate("window.__renders"),
    );
    console.log(
      "updated without new props:",
      await p.evaluate("window.__origins"),
    );
  }
  return { p50: pct(typing, 50), p95: pct(typing, 95) };
}

// Counts React's renders per component while typing, through the hook
// React's production build calls on every commit.
const RENDER_PROBE = `(() => {
  window.__renders = {};
  window.__origins = {};
  let counting = false;
  document.addEventListener("keydown", () => { if (!counting) { counting = true; window.__renders = {}; window.__origins = {}; } }, true);
  const name = (f) => {
    const t = f.type;
    if (!t || typeof t === "string") return null;
    const inner = t.type || t.render || t;
    return inner.displayName || inner.name || t.displayName || null;
  };
  const bump = (m, k) => (m[k] = (m[k] || 0) + 1);
  // Only subtrees whose children changed were rendered again; a component
  // that did work in this commit carries the PerformedWork flag (1). An
  // origin is one that rendered while its props stayed the same.
  const walk = (next, prev) => {
    const n = name(next);
    if (n && (!prev || (next.flags & 1))) {
      bump(window.__renders, n);
      if (prev && next.memoizedProps === prev.memoizedProps) bump(window.__origins, n);
    }
    if (prev && next.child === prev.child) return;
    for (let c = next.child; c; c = c.sibling) walk(c, c.alternate);
  };
  window.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true, renderers: new Map(), inject() { return 1; }, onScheduleFiberRoot() {}, onCommitFiberUnmount() {},
    onCommitFiberRoot(_id, root) { if (counting) walk(root.current, root.current.alternate); },
    onPostCommitFiberRoot() {}, checkDCE() {},
  };
})();`;

// The engine's own work while typing, from a timeline trace: time per event
// kind, and how many elements style recalculation and layout touched.
async function startTrace(p: Page): Promise<() => Promise<void>> {
  const cdp = await p.context().newCDPSession(p);
  const events: {
    name: string;
    ph: string;
    dur?: number;
    args?: { beginData?: Record<string, number>; elementCount?: number };
  }[] = [];
  cdp.on("Tracing.dataCollected", (e: { value: typeof events }) =>
    events.push(...e.value),
  );
  await cdp.send("Tracing.start", {
    categories: "devtools.timeline,blink",
    transferMode: "ReportEvents",
  });
  return async () => {
    const done = new Promise((r) => cdp.once("Tracing.tracingComplete", r));
    await cdp.send("Tracing.end");
    await done;
    const by = new Map<
      string,
      { ms: number; n: number; elements: number; dirty: number; total: number }
    >();
    for (const e of events) {
      if (e.ph !== "X" || !e.dur) continue;
      const row = by.get(e.name) ?? {
        ms: 0,
        n: 0,
        elements: 0,
        dirty: 0,
        total: 0,
      };
      row.ms += e.dur / 1000;
      row.n++;
      row.elements += e.args?.elementCount ?? 0;
      row.dirty += e.args?.beginData?.dirtyObjects ?? 0;
      row.total += e.args?.beginData?.totalObjects ?? 0;
      by.set(e.name, row);
    }
    const shown =
      /^(Layout|UpdateLayoutTree|Paint|PrePaint|Layerize|Commit|EventDispatch|FunctionCall|TimerFire|FireAnimationFrame|RunMicrotasks|MajorGC|MinorGC|ParseHTML|HitTest|UpdateLayer|PaintImage|Document::UpdateStyleAndLayout)$/;
    const rows = [...by]
      .filter(([n]) => shown.test(n))
      .sort((a, b) => b[1].ms - a[1].ms);
    for (const [name, r] of rows)
      console.log(
        `${(r.ms / KEYS).toFixed(2)} ms/key\t${r.n}\t${name}${r.elements ? ` elements ${Math.round(r.elements / r.n)}` : ""}${r.total ? ` layout objects ${Math.round(r.dirty / r.n)}/${Math.round(r.total / r.n)}` : ""}`,
      );
  };
}

interface Profile {
  profile: {
    nodes: {
      id: number;
      callFrame: { functionName: string; url: string; lineNumber: number };
      hitCount?: number;
    }[];
  };
}

// Callers of the engine calls that force a layout, with their samples.
const LAYOUT_READS =
  /^(getBoundingClientRect|getClientRects|offset\w+|client\w+|scroll(Top|Left|Height|Width)|getComputedStyle|elementFromPoint|caretRangeFromPoint|focus)$/;

function printLayoutReads(profile: Profile["profile"]): void {
  const parent = new Map<number, number>();
  for (const n of profile.nodes)
    for (const c of n.children ?? []) parent.set(c, n.id);
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const stacks = new Map<string, number>();
  for (const n of profile.nodes) {
    if (!LAYOUT_READS.test(n.callFrame.functionName) || !n.hitCount) continue;
    const chain: string[] = [];
    for (
      let id = parent.get(n.id);
      id !== undefined && chain.length < 5;
      id = parent.get(id)
    ) {
      const f = byId.get(id)!.callFrame;
      chain.push(`${f.functionName || "(anon)"}:${f.lineNumber}`);
    }
    const key = `${n.callFrame.functionName} < ${chain.join(" < ")}`;
    stacks.set(key, (stacks.get(key) ?? 0) + n.hitCount);
  }
  console.log("layout reads by caller:");
  for (const [k, v] of [...stacks].sort((a, b) => b[1] - a[1]).slice(0, 15))
    console.log(`${v}\t${k}`);
}

// Samples under each function (each sample counted once per function).
function printInclusive(profile: Profile["profile"]): void {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  // Inclusive = own hits plus those of every descendant not already counted.
  const inclusive = new Map<string, number>();
  const walk = (id: number, stack: string[]): number => {
    const n = byId.get(id)!;
    const key = `${n.callFrame.functionName || "(anon)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber}`;
    let hits = n.hitCount ?? 0;
    for (const c of n.children ?? []) hits += walk(c, [...stack, key]);
    if (!stack.includes(key))
      inclusive.set(key, (inclusive.get(key) ?? 0) + hits);
    return hits;
  };
  walk(profile.nodes[0]!.id, []);
  console.log("inclusive samples:");
  for (const [k, v] of [...inclusive].sort((a, b) => b[1] - a[1]).slice(0, 45))
    console.log(`${v}\t${k}`);
}

function printProfile({ profile }: Profile): void {
  printLayoutReads(profile);
  if (process.env.LIRN_BENCH_INCLUSIVE) printInclusive(profile);
  const self = new Map<string, number>();
  for (const n of profile.nodes) {
    const key = `${n.callFrame.functionName || "(anon)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + (n.hitCount ?? 0));
  }
  console.log(
    [...self]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 25)
      .map(([k, v]) => `${v}\t${k}`)
      .join("\n"),
  );
}

async function main(): Promise<void> {
  const stress = startStress();
  console.log(`${stress.label}${atLoad()}`);
  // LIRN_BENCH_DIST: bundles built before (name=dir,name=dir), else this tree's.
  const dists = buildsFrom(
    process.env.LIRN_BENCH_DIST,
    resolve(web, "node_modules/.cache/lirn-bench/dist"),
  );
  if (!process.env.LIRN_BENCH_DIST) {
    process.env.NODE_ENV = "production";
    const minify = !process.env.LIRN_BENCH_PROFILE;
    await build({
      root: web,
      mode: "production",
      logLevel: "silent",
      build: { outDir: dists[0]!.path, emptyOutDir: true, minify },
    });
  }
  const baseline = await esbuild({
    entryPoints: [resolve(web, "../bench/editor/baseline.ts")],
    bundle: true,
    write: false,
    format: "iife",
    nodePaths: [resolve(web, "node_modules")],
  });
  const baselineJs = baseline.outputFiles[0]!.text;
  const served = await Promise.all(
    dists.map(async (d) => ({ ...d, ...(await serve(resolve(d.path))) })),
  );
  const browser = await launch();
  const runs = new Runs();
  try {
    for (let run = 1; run <= RUNS; run++) {
      console.log(`run ${run} of ${RUNS}`);
      runs.add("bare, empty", (await bare(browser, baselineJs))[0]![1]);
      for (const kb of SIZES_KB) {
        const text = note(kb * 1000);
        for (const [place, sample] of await bare(browser, baselineJs, text))
          runs.add(placed(`bare, ${sizeLabel(kb)}`, place), sample);
        for (const mode of modesFor(kb * 1000)) {
          for (const d of inTurn(served, run)) {
            const profile =
              !!process.env.LIRN_BENCH_PROFILE &&
              run === 1 &&
              kb === SIZES_KB.at(-1);
            const label = `${sizeLabel(kb)}${mode === "rich" ? ", rich kept" : ""}`;
            const build = d.name ? ` [${d.name}]` : "";
            for (const [place, sample] of await app(
              browser,
              d.origin,
              text,
              mode === "rich",
              profile,
            ))
              runs.add(placed(label, place) + build, sample);
          }
        }
      }
      runs.runDone();
    }
  } finally {
    await browser.close();
    for (const s of served) s.server.close();
  }
  runs.print("headless Chromium", bareOf);
  stress.stop();
}

void main().catch((e) => {
  console.error(e);
  process.exit(1);
});
