// Editor benchmark in headless Chromium: open time and typing latency (key
// press to the next painted frame) of the rich editor for generated notes,
// against a bare ProseMirror editor, empty and holding the same text,
// measured in the same runs. Several runs; medians at the end.
import { build as esbuild } from "esbuild";
import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { fakeHostScript, launch, serve } from "../../web/e2e/harness";
import {
  KEEP_RICH,
  KEY_DELAY_MS,
  LATENCY_PROBE,
  RUNS,
  Runs,
  SIZES_KB,
  bareOf,
  buildsFrom,
  inTurn,
  modesFor,
  note,
  pct,
  sizeLabel,
  typedKeys,
} from "./common";

const web = process.cwd();

async function typeAndMeasure(page: Page): Promise<number[]> {
  await page.evaluate(
    () => ((window as unknown as { __latencies: number[] }).__latencies = []),
  );
  for (const key of typedKeys()) {
    await page.keyboard.type(key);
    await page.waitForTimeout(KEY_DELAY_MS);
  }
  await page.waitForTimeout(300);
  return page.evaluate(
    () => (window as unknown as { __latencies: number[] }).__latencies,
  );
}

async function bare(browser: Browser, baselineJs: string, text?: string) {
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
    const typing = await typeAndMeasure(page);
    return { editor: "bare", open, p50: pct(typing, 50), p95: pct(typing, 95) };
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
    await p.addInitScript(
      fakeHostScript({
        read_workspace_tree: {
          entries: [{ name: "bench.md", path, isDirectory: false, mtimeMs: 1 }],
          toolDirs: [],
        },
        "plugin:fs|watch": 1,
        "plugin:fs|read_dir": [],
        "plugin:fs|read_text_file": text,
      }),
    );
    if (keepRich) await p.addInitScript(KEEP_RICH);
    await p.addInitScript(LATENCY_PROBE);
    await p.goto(`${origin}/workspace?path=/w`);
    await p.locator(`[data-path="${path}"]`).waitFor();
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
    const complete = Date.now() - t0;
    if (rich)
      await p
        .locator(".ProseMirror > p")
        .first()
        .click({ position: { x: 2, y: 4 } });
    else await p.locator(".long-note .cm-line").nth(2).click();
    const cdp = profile ? await ctx.newCDPSession(p) : null;
    if (cdp) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.start");
    }
    const typing = await typeAndMeasure(p);
    if (cdp) printProfile(await cdp.send("Profiler.stop"));
    return {
      editor: rich ? "rich" : "long note",
      open,
      complete,
      p50: pct(typing, 50),
      p95: pct(typing, 95),
    };
  } finally {
    await ctx.close();
  }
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

function printProfile({ profile }: Profile): void {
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
      runs.add("bare, empty", await bare(browser, baselineJs));
      for (const kb of SIZES_KB) {
        const text = note(kb * 1000);
        runs.add(
          `bare, ${sizeLabel(kb)}`,
          await bare(browser, baselineJs, text),
        );
        for (const mode of modesFor(kb * 1000)) {
          for (const d of inTurn(served, run)) {
            const profile =
              !!process.env.LIRN_BENCH_PROFILE &&
              run === 1 &&
              kb === SIZES_KB.at(-1);
            const label = `${sizeLabel(kb)}${mode === "rich" ? ", rich kept" : ""}${d.name ? ` [${d.name}]` : ""}`;
            runs.add(
              label,
              await app(browser, d.origin, text, mode === "rich", profile),
            );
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
}

void main().catch((e) => {
  console.error(e);
  process.exit(1);
});
