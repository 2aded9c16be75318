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
  await build({ root: web, mode: "production", logLevel: "silent", build: { outDir, emptyOutDir: true, minify: !profile } });
  const baseline = await esbuild({
    entryPoints: [resolve(web, "../bench/long-note/baseline.ts")],
    bundle: true,
    write: false,
    format: "iife",
    nodePaths: [resolve(web, "node_modules")],
  });
  const baselineJs = baseline.outputFiles[0]!.text;
  const { server, origin } = await serve(outDir);
  const browser = await launch();
  try {
    const sizes = [["100k words", 100_000], ["300k words", 300_000], ["1M words", 1_000_000]] as const;
    for (const [label, words] of profile ? sizes.slice(0, 1) : sizes) {
      const text = note(words);
      const baseCtx = await browser.newContext();
      const base = await baseCtx.newPage();
      base.setDefaultTimeout(120_000);
      await base.setContent(`<div id="editor"></div><script>${baselineJs}</script>`);
      await base.evaluate(LATENCY_PROBE);
      const baseOpen = await base.evaluate((t) => (window as unknown as { openBaseline: (t: string) => number }).openBaseline(t), text);
      const baseTyping = await typeAndMeasure(base);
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
        await cdp.send("Profiler.start");
      }
      const typing = await typeAndMeasure(p);
      if (cdp) {
        type Node = { id: number; callFrame: { functionName: string; url: string; lineNumber: number }; hitCount?: number };
        const { profile: prof } = (await cdp.send("Profiler.stop")) as { profile: { nodes: Node[] } };
        const self = new Map<string, number>();
        for (const n of prof.nodes) {
          const key = `${n.callFrame.functionName || "(anon)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber}`;
          self.set(key, (self.get(key) ?? 0) + (n.hitCount ?? 0));
        }
        console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 30).map(([k, v]) => `${v}\t${k}`).join("\n"));
      }
      const p50 = pct(typing, 50);
      const b50 = pct(baseTyping, 50);
      console.log(
        `${label.padEnd(10)} (${(text.length / 1e6).toFixed(1)} M chars): open ${open} ms (bare editor ${baseOpen.toFixed(0)} ms, ${(open / baseOpen).toFixed(1)}×); ` +
          `typing p50 ${p50.toFixed(1)} ms, p95 ${pct(typing, 95).toFixed(1)} ms (bare p50 ${b50.toFixed(1)} ms, ${(p50 / b50).toFixed(2)}×)`,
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
