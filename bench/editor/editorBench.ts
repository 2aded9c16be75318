// Editor benchmark: open time and typing latency (key press to the next
// painted frame) of the rich editor for 10 KB, 100 KB and 1 MB notes, with a
// bare ProseMirror editor measured in the same run as the baseline.
import { build as esbuild } from "esbuild";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { build } from "vite";
import { fakeHostScript, launch, serve } from "../../web/e2e/harness";

const web = process.cwd();
const KEYS = 40;

function note(size: number): string {
  const parts: string[] = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const p =
      i % 20 === 0
        ? `## Section ${i}\n\n`
        : i % 7 === 0
          ? `- item ${i} with *emphasis*\n- another item\n- third item\n\n`
          : `Paragraph ${i} with some **bold** text, a [link](https://example.com) and plain words to fill the line.\n\n`;
    parts.push(p);
    length += p.length;
  }
  return parts.join("");
}

// Key to painted frame, measured in the page for each key press.
const LATENCY_PROBE = `(() => {
  window.__latencies = [];
  document.addEventListener("keydown", () => {
    const t0 = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__latencies.push(performance.now() - t0), 0));
  }, true);
})();`;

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
  const outDir = resolve(web, "node_modules/.cache/lirn-bench/dist");
  process.env.NODE_ENV = "production";
  await build({ root: web, mode: "production", logLevel: "silent", build: { outDir, emptyOutDir: true } });
  const baseline = await esbuild({
    entryPoints: [resolve(web, "../bench/editor/baseline.ts")],
    bundle: true,
    write: false,
    format: "iife",
    nodePaths: [resolve(web, "node_modules")],
  });
  const baselineJs = baseline.outputFiles[0]!.text;
  const { server, origin } = await serve(outDir);
  const browser = await launch();
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.addInitScript(LATENCY_PROBE);
    await page.setContent(`<div id="editor"></div><script>${baselineJs}</script>`);
    await page.evaluate(LATENCY_PROBE);
    const baseOpen = await page.evaluate(() => (window as unknown as { openBaseline: () => number }).openBaseline());
    const baseTyping = await typeAndMeasure(page);
    await context.close();
    const baseP50 = pct(baseTyping, 50);
    console.log(`baseline (empty ProseMirror): open ${baseOpen.toFixed(1)} ms, typing p50 ${baseP50.toFixed(1)} ms, p95 ${pct(baseTyping, 95).toFixed(1)} ms`);

    for (const [label, size] of [["10 KB", 10_000], ["100 KB", 100_000], ["1 MB", 1_000_000]] as const) {
      const text = note(size);
      const path = "/w/bench.md";
      const ctx = await browser.newContext();
      const p = await ctx.newPage();
      p.setDefaultTimeout(120_000);
      await p.addInitScript(fakeHostScript({ read_workspace_tree: { entries: [{ name: "bench.md", path, isDirectory: false, mtimeMs: 1 }], toolDirs: [] }, "plugin:fs|watch": 1, "plugin:fs|read_dir": [], "plugin:fs|read_text_file": text }));
      await p.addInitScript(LATENCY_PROBE);
      await p.goto(`${origin}/workspace?path=/w`);
      await p.locator(`[data-path="${path}"]`).waitFor();
      const t0 = Date.now();
      await p.locator(`[data-path="${path}"]`).click();
      await p.locator(".editor-content__body .ProseMirror").waitFor();
      const firstDrawn = Date.now() - t0;
      await p.waitForFunction(() => !document.querySelector("[data-hydrated-fraction]"), null, { polling: 50 });
      const complete = Date.now() - t0;
      await p.locator(".ProseMirror > p").first().click({ position: { x: 2, y: 4 } });
      const cdp = process.env.LIRN_BENCH_PROFILE && label === "1 MB" ? await ctx.newCDPSession(p) : null;
      if (cdp) {
        await cdp.send("Profiler.enable");
        await cdp.send("Profiler.start");
      }
      const typing = await typeAndMeasure(p);
      if (cdp) {
        const { profile } = (await cdp.send("Profiler.stop")) as { profile: { nodes: { id: number; callFrame: { functionName: string; url: string; lineNumber: number }; hitCount?: number }[] } };
        const self = new Map<string, number>();
        for (const n of profile.nodes) {
          const key = `${n.callFrame.functionName || "(anon)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber}`;
          self.set(key, (self.get(key) ?? 0) + (n.hitCount ?? 0));
        }
        console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `${v}\t${k}`).join("\n"));
      }
      const p50 = pct(typing, 50);
      console.log(
        `${label.padEnd(6)}: open ${firstDrawn} ms to first draw (${(firstDrawn / baseOpen).toFixed(0)}× baseline), ${complete} ms complete; ` +
          `typing p50 ${p50.toFixed(1)} ms (${(p50 / baseP50).toFixed(2)}× baseline), p95 ${pct(typing, 95).toFixed(1)} ms`,
      );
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
