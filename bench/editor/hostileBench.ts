// Notes of hostile shapes in headless Chromium (the production bundle): the
// time from the tree click until the note shows and the page thread's
// longest busy stretch meanwhile, against the benchmark's ordinary note of
// the same size opened the same way in the same run. Several runs; medians.
import type { Browser } from "playwright-core";
import { build } from "vite";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import {
  fakeHostScript,
  launch,
  memoryFsScript,
  serve,
} from "../../web/e2e/harness";
import { load, note, pct, RUNS } from "./common";

// Page-side expressions, so the tens of megabytes are made in the page.
const SHAPES: [string, string, number][] = [
  ["100,000 nested quotes", `">".repeat(100000) + " deep\\n"`, 100_006],
  [
    "10 MB table",
    `"| a | b | c |\\n| - | - | - |\\n" + "| 1 | 2 | 3 |\\n".repeat(714286)`,
    10_000_032,
  ],
  ["20 MB line", `"lorem ipsum dolor ".repeat(1111112)`, 20_000_016],
  ["100,000 nested list levels", `"- ".repeat(100000) + "x\\n"`, 200_002],
  ["50,000 brackets", `"[".repeat(50000) + "\\n"`, 50_001],
];
const SHOWN = ".ProseMirror, .cm-content";

async function open(browser: Browser, origin: string, text: string) {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    page.setDefaultTimeout(300_000);
    const path = "/w/note.md";
    await page.addInitScript(
      fakeHostScript({
        read_workspace_tree: {
          entries: [{ name: "note.md", path, isDirectory: false, mtimeMs: 1 }],
          toolDirs: [],
        },
        "plugin:fs|watch": 1,
        "plugin:fs|read_dir": [],
      }),
    );
    await page.addInitScript(
      memoryFsScript({}, { generated: { [path]: text } }),
    );
    await page.goto(`${origin}/workspace?path=/w`);
    const row = page.locator(".lirn-tree-row").first();
    await row.waitFor();
    await page.evaluate(() => {
      const w = window as unknown as { __gap: number };
      w.__gap = 0;
      let last = performance.now();
      setInterval(() => {
        const now = performance.now();
        w.__gap = Math.max(w.__gap, now - last);
        last = now;
      }, 10);
    });
    const start = Date.now();
    await row.click();
    await page.locator(SHOWN).first().waitFor();
    const ms = Date.now() - start;
    const gap = await page.evaluate(
      () => (window as unknown as { __gap: number }).__gap,
    );
    return { ms, gap };
  } finally {
    await context.close();
  }
}

async function main() {
  const dist = mkdtempSync(join(tmpdir(), "lirn-hostile-bench-"));
  process.env.NODE_ENV = "production";
  await build({
    root: resolve(process.cwd()),
    mode: "production",
    logLevel: "silent",
    build: { outDir: dist, emptyOutDir: true },
  });
  const { server, origin } = await serve(dist);
  const browser = await launch();
  try {
    console.log(`hostile notes, ${RUNS} runs, load ${load()}`);
    for (const [name, expr, size] of SHAPES) {
      const shape = { ms: [] as number[], gap: [] as number[] };
      const plain = { ms: [] as number[], gap: [] as number[] };
      for (let run = 0; run < RUNS; run++) {
        const a = await open(browser, origin, expr);
        const b = await open(browser, origin, JSON.stringify(note(size)));
        shape.ms.push(a.ms);
        shape.gap.push(a.gap);
        plain.ms.push(b.ms);
        plain.gap.push(b.gap);
      }
      const [s, p] = [pct(shape.ms, 50), pct(plain.ms, 50)];
      console.log(
        `${name.padEnd(28)} open ${String(s).padStart(6)} ms, longest busy ${pct(shape.gap, 50).toFixed(0).padStart(5)} ms` +
          ` | ordinary note of that size ${String(p).padStart(6)} ms, busy ${pct(plain.gap, 50).toFixed(0).padStart(5)} ms | ${(s / p).toFixed(2)}x`,
      );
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
