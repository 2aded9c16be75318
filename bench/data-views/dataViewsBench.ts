// Data-view benchmark: a 50 MB CSV and a 100,000-line JSON Lines log opened in
// the real views of the production bundle in headless Chromium. For each:
// time from the click to the first drawn rows, the page's JS heap after
// opening, and frame times while scrolling; each against a baseline in the
// same page: reading the same bytes and counting their lines, the heap before
// opening, and scrolling a plain element of the same height.
import { writeFileSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { build } from "vite";
import { fakeHostScript, launch, serve } from "../../web/e2e/harness";

const web = process.cwd();

function csv(bytes: number): string {
  const parts = ["id,name,city,amount,note\n"];
  let length = parts[0]!.length;
  for (let i = 1; length < bytes; i++) {
    const row = i % 50 === 0 ? `${i},"Name ${i}","Town, ${i % 97}",${(i * 7) % 10000}.${i % 100},"a ""quoted"" note\nover two lines"\n` : `${i},Name ${i},Town ${i % 97},${(i * 7) % 10000}.${i % 100},plain note ${i}\n`;
    parts.push(row);
    length += row.length;
  }
  return parts.join("");
}

function jsonl(lines: number): string {
  const levels = ["info", "debug", "warn", "error"];
  const out: string[] = [];
  for (let i = 0; i < lines; i++) out.push(JSON.stringify({ ts: 1_700_000_000_000 + i * 1000, level: levels[i % 4], msg: `event number ${i}`, user: `u${i % 300}`, id: 12345678901234567000 + i }));
  return out.join("\n") + "\n";
}

// The page reads files from the bench server instead of the host.
const FETCH_FS = (origin: string) => `(() => {
  const inner = window.__LIRN__.invoke.bind(window.__LIRN__);
  window.__LIRN__.invoke = (cmd, args) => {
    if (cmd === "plugin:fs|read_text_file") return fetch(${JSON.stringify(origin)} + "/" + args.path.slice(args.path.lastIndexOf("/") + 1)).then((r) => r.text());
    if (cmd === "plugin:fs|stat") return Promise.resolve({ isFile: true, isDirectory: false, isSymlink: false, size: 1, mtimeMs: 1 });
    return inner(cmd, args);
  };
})();`;

async function frameTimes(page: Page, selector: string, frames: number): Promise<number[]> {
  return page.evaluate(
    ({ selector, frames }) =>
      new Promise<number[]>((done) => {
        const el = document.querySelector<HTMLElement>(selector)!;
        const times: number[] = [];
        let last = performance.now();
        let n = 0;
        const step = () => {
          const now = performance.now();
          if (n > 0) times.push(now - last);
          last = now;
          el.scrollTop += 900;
          if (++n > frames) done(times);
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
    { selector, frames },
  );
}

const pct = (xs: number[], p: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] ?? NaN;
};

async function heapMb(page: Page): Promise<number> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = (await cdp.send("Runtime.getHeapUsage")) as { usedSize: number };
  await cdp.detach();
  return usedSize / 1048576;
}

async function main(): Promise<void> {
  const outDir = resolve(web, "node_modules/.cache/lirn-bench/dist");
  process.env.NODE_ENV = "production";
  await build({ root: web, mode: "production", logLevel: "silent", build: { outDir, emptyOutDir: true } });
  const files = { "big.csv": csv(50 * 1024 * 1024), "big.jsonl": jsonl(100_000) };
  for (const [name, text] of Object.entries(files)) writeFileSync(resolve(outDir, name), text);
  const { server, origin } = await serve(outDir);
  const browser = await launch();
  try {
    for (const [name, ready, scroller] of [
      ["big.csv", '[role="gridcell"]', ".data-grid__body"],
      ["big.jsonl", ".data-log__record", ".data-log__body"],
    ] as const) {
      const path = `/w/${name}`;
      const ctx = await browser.newContext({ viewport: { width: 1280, height: 800 } });
      const page = await ctx.newPage();
      page.setDefaultTimeout(180_000);
      await page.addInitScript(fakeHostScript({ read_workspace_tree: { entries: [{ name, path, isDirectory: false, mtimeMs: 1 }], toolDirs: [] }, "plugin:fs|watch": 1, "plugin:fs|read_dir": [] }));
      await page.addInitScript(FETCH_FS(origin));
      await page.goto(`${origin}/workspace?path=/w`);
      await page.locator(`[data-path="${path}"]`).waitFor();

      // Baseline: the same bytes read through the same fetch, lines counted.
      const baseline = await page.evaluate(async (url) => {
        const t0 = performance.now();
        const text = await (await fetch(url)).text();
        let lines = 0;
        for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) lines++;
        return { ms: performance.now() - t0, lines, chars: text.length };
      }, `${origin}/${name}`);
      const heapBefore = await heapMb(page);

      const t0 = Date.now();
      await page.locator(`[data-path="${path}"]`).click();
      await page.locator(ready).first().waitFor();
      const firstRows = Date.now() - t0;
      const shown = await page.locator(ready).count();
      const heapAfter = await heapMb(page);

      const scroll = await frameTimes(page, scroller, 120);
      const plain = await page.evaluate(() => {
        const el = document.createElement("div");
        el.style.cssText = "position:fixed;inset:0;overflow:auto;z-index:1000;background:white";
        el.className = "bench-plain";
        el.innerHTML = `<div style="height:${50_000_000}px"></div>`;
        document.body.appendChild(el);
        return true;
      });
      void plain;
      const base = await frameTimes(page, ".bench-plain", 120);
      const mb = baseline.chars / 1048576;
      console.log(
        `${name}: ${mb.toFixed(1)} M chars, ${baseline.lines.toLocaleString()} lines\n` +
          `  first rows ${firstRows} ms (${(firstRows / baseline.ms).toFixed(1)}× reading and counting the same bytes: ${baseline.ms.toFixed(0)} ms), ${shown} elements drawn\n` +
          `  JS heap ${heapBefore.toFixed(0)} → ${heapAfter.toFixed(0)} MB (+${(heapAfter - heapBefore).toFixed(0)} MB; the text itself is ${(mb * (name.endsWith(".csv") ? 1 : 1)).toFixed(0)} M chars)\n` +
          `  scroll frames p50 ${pct(scroll, 50).toFixed(1)} ms, p95 ${pct(scroll, 95).toFixed(1)} ms (plain element p50 ${pct(base, 50).toFixed(1)} ms, p95 ${pct(base, 95).toFixed(1)} ms; ${(pct(scroll, 95) / pct(base, 95)).toFixed(2)}× at p95)`,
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
