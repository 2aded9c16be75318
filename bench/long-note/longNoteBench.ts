// Long-note benchmark: open time and typing latency (key press to the next
// painted frame) of the long-note editor at 100k, 300k and 1M words, against
// a bare CodeMirror 6 editor with the stock Markdown mode on the same text,
// measured in the same run.
import { build as esbuild } from "esbuild";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { build } from "vite";
import { fakeHostScript, launch, serve } from "../../web/e2e/harness";

const web = process.cwd();
const KEYS = 40;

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

async function work(page: Page, viewExpr: string): Promise<() => Promise<string>> {
  await page.evaluate(`${WORK_PROBE}(${viewExpr})`);
  return async () => {
    const w = (await page.evaluate("window.__work")) as { update: number; measure: number };
    return `update ${(w.update / KEYS).toFixed(2)} ms/key, measure ${(w.measure / KEYS).toFixed(2)} ms/key`;
  };
}

async function typeAndMeasure(page: Page): Promise<number[]> {
  await page.evaluate(() => ((window as unknown as { __latencies: number[] }).__latencies = []));
  for (let i = 0; i < KEYS; i++) {
    await page.keyboard.type(i % 10 === 9 ? " " : "x");
    await page.waitForTimeout(40);
  }
  await page.waitForTimeout(300);
  return page.evaluate(() => (window as unknown as { __latencies: number[] }).__latencies);
}

const pct = (xs: number[], p: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] ?? NaN;
};

async function main(): Promise<void> {
  const outDir = resolve(web, "node_modules/.cache/lirn-bench/long-note-dist");
  process.env.NODE_ENV = "production";
  const profile = !!process.env.LIRN_BENCH_PROFILE;
  // LIRN_BENCH_DIST names a bundle built before, e.g. of another commit, to compare two in turn.
  const dist = process.env.LIRN_BENCH_DIST;
  if (!dist) await build({ root: web, mode: "production", logLevel: "silent", build: { outDir, emptyOutDir: true, minify: !profile } });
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
    const sizes = [["100k words", 100_000], ["300k words", 300_000], ["1M words", 1_000_000]] as const;
    for (const [label, words] of sizes.filter((_, i) => (process.env.LIRN_BENCH_SIZES ?? (profile ? "0" : "012")).includes(String(i)))) {
      const text = note(words);
      const baseCtx = await browser.newContext();
      const base = await baseCtx.newPage();
      base.setDefaultTimeout(120_000);
      await base.setContent(`<div id="editor"></div><script>${baselineJs}</script>`);
      await base.evaluate(LATENCY_PROBE);
      const baseOpen = await base.evaluate((t) => (window as unknown as { openBaseline: (t: string) => number }).openBaseline(t), text);
      const baseWork = await work(base, "window.__bareView");
      const baseTyping = await typeAndMeasure(base);
      const baseWorkText = await baseWork();
      await baseCtx.close();

      const path = "/w/bench.md";
      const ctx = await browser.newContext();
      const p = await ctx.newPage();
      p.setDefaultTimeout(120_000);
      await p.addInitScript(
        fakeHostScript({
          read_workspace_tree: { entries: [{ name: "bench.md", path, isDirectory: false, mtimeMs: 1 }], toolDirs: [] },
          "plugin:fs|watch": 1,
          "plugin:fs|read_dir": [],
          "plugin:fs|read_text_file": text,
        }),
      );
      await p.addInitScript(LATENCY_PROBE);
      // Every size opens in the long-note editor (the default threshold asks for 10,000 blocks).
      await p.addInitScript(`localStorage.setItem("lirn.longNoteBlocks", "1000");`);
      await p.goto(`${origin}/workspace?path=/w`);
      await p.locator(`[data-path="${path}"]`).waitFor();
      const t0 = Date.now();
      await p.locator(`[data-path="${path}"]`).click();
      await p.locator(".long-note .cm-content .cm-line").first().waitFor();
      const open = Date.now() - t0;
      await p.locator(".long-note .cm-line").nth(2).click();
      const cdp = profile ? await ctx.newCDPSession(p) : null;
      if (cdp) {
        await cdp.send("Profiler.enable");
        await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
        await cdp.send("Profiler.start");
      }
      const lnWork = await work(p, "window.__lirnLongNote");
      const typing = await typeAndMeasure(p);
      const lnWorkText = await lnWork();
      if (cdp) {
        type Node = { id: number; callFrame: { functionName: string; url: string; lineNumber: number }; hitCount?: number; children?: number[] };
        const { profile: prof } = (await cdp.send("Profiler.stop")) as { profile: { nodes: Node[]; samples: number[]; timeDeltas: number[] } };
        const self = new Map<string, number>();
        const keyOf = (n: Node) => `${n.callFrame.functionName || "(anon)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber}`;
        for (const n of prof.nodes) self.set(keyOf(n), (self.get(keyOf(n)) ?? 0) + (n.hitCount ?? 0));
        console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 30).map(([k, v]) => `${v}\t${k}`).join("\n"));
        // Busy stretches over 40 ms, each with its hottest functions counted inclusively.
        const byId = new Map(prof.nodes.map((n) => [n.id, n]));
        const parent = new Map<number, number>();
        for (const n of prof.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
        let t = 0;
        let run: { start: number; end: number; ids: number[] } | null = null;
        const runs: { start: number; end: number; ids: number[] }[] = [];
        prof.samples.forEach((id, i) => {
          t += prof.timeDeltas[i]! / 1000;
          const idle = byId.get(id)!.callFrame.functionName === "(idle)";
          if (!idle) {
            if (!run || t - run.end > 2) runs.push((run = { start: t, end: t, ids: [] }));
            run.end = t;
            run.ids.push(id);
          }
        });
        const total = new Map<string, number>();
        for (const id of prof.samples) {
          if (byId.get(id)!.callFrame.functionName === "(idle)") continue;
          const seen = new Set<string>();
          for (let n: number | undefined = id; n !== undefined; n = parent.get(n)) seen.add(keyOf(byId.get(n)!));
          for (const k of seen) total.set(k, (total.get(k) ?? 0) + 1);
        }
        console.log("-- inclusive, all typing (0.2 ms samples)");
        console.log([...total].sort((a, b) => b[1] - a[1]).slice(0, 70).map(([k, v]) => `   ${v}\t${k}`).join("\n"));
        for (const r of runs.filter((x) => x.end - x.start > 40)) {
          const incl = new Map<string, number>();
          for (const id of r.ids) {
            const seen = new Set<string>();
            for (let n: number | undefined = id; n !== undefined; n = parent.get(n)) seen.add(keyOf(byId.get(n)!));
            for (const k of seen) incl.set(k, (incl.get(k) ?? 0) + 1);
          }
          console.log(`-- busy ${r.start.toFixed(0)}..${r.end.toFixed(0)} ms (${r.ids.length} samples)`);
          console.log([...incl].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `   ${v}\t${k}`).join("\n"));
        }
      }
      if (process.env.LIRN_BENCH_KEYS) console.log(`  keys: ${typing.map((x) => x.toFixed(0)).join(" ")}\n  bare: ${baseTyping.map((x) => x.toFixed(0)).join(" ")}`);
      const p50 = pct(typing, 50);
      const b50 = pct(baseTyping, 50);
      console.log(
        `${label.padEnd(10)} (${(text.length / 1e6).toFixed(1)} M chars): open ${open} ms (bare editor ${baseOpen.toFixed(0)} ms, ${(open / baseOpen).toFixed(1)}×); ` +
          `typing p50 ${p50.toFixed(1)} ms, p95 ${pct(typing, 95).toFixed(1)} ms (bare p50 ${b50.toFixed(1)} ms, ${(p50 / b50).toFixed(2)}×, bare p95 ${pct(baseTyping, 95).toFixed(1)} ms)`,
      );
      console.log(`  editor work: ${lnWorkText}; bare: ${baseWorkText}`);
      await ctx.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
}

void main().catch((e) => {
  console.error(e);
  process.exit(1);
});
