// PDF export in the real desktop (Xvfb), for a note of about 10 and of about
// 100 pages: the first export of the program's run apart (it pays the print
// window's start), then medians of several exports of each size, taken in
// turn. From the two medians, the fixed cost of an export and the cost per
// page; the load average beside them, since the machine may be shared.
//
//   LIRN_DESKTOP_BIN=build/bin/lirn-desktop node bench/pdf_export_bench.mjs [runs]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { launchDesktop, makeHome } from "../tests/e2e/harness.mjs";

const runs = Number(process.argv[2] ?? 5);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () =>
  os
    .loadavg()
    .map((l) => l.toFixed(2))
    .join(" ");
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// About `pages` A4 pages: prose, a heading, a code block and a table per page.
function note(pages) {
  const out = ["---", "title: Bench", "tags: [pdf, bench]", "---", "# Bench note", ""];
  for (let p = 1; p <= pages; p++) {
    out.push(`## Section ${p}`, "");
    for (let k = 0; k < 3; k++) {
      out.push(`Paragraph ${k} of section ${p}: the quick brown fox jumps over the lazy dog -> again, ` +
        "with **bold**, `code` and a [link](https://example.test) in a line that wraps across the text block.", "");
    }
    out.push("```js", `const section = ${p};`, "console.log(section * 2);", "```", "");
    out.push("| Item | Count | Note |", "| --- | ---: | --- |");
    for (let r = 1; r <= 12; r++) out.push(`| Row ${p}.${r} | ${p * r} | well-known item |`);
    out.push("");
  }
  return out.join("\n");
}

async function exportOnce(app, markdown, destination) {
  await app.execute(
    `window.__benchResult = null;
     const started = performance.now();
     window.__LIRN__.invoke("export_pdf", { request: arguments[0] }).then(
       (value) => (window.__benchResult = { ok: true, value, ms: performance.now() - started }),
       (error) => (window.__benchResult = { ok: false, error, ms: performance.now() - started }));`,
    [{ markdown, filePath: "/bench/Bench.md", workspacePath: "/bench", paper: "a4", destination }],
  );
  for (;;) {
    const result = await app.execute("return window.__benchResult;");
    if (result) return result;
    await sleep(20);
  }
}

const home = makeHome("lirn-bench-pdf-");
const out = path.join(home, "out");
fs.mkdirSync(out);
const app = await launchDesktop({ home });
let exports = 0;
// One export, checked against the PDF it wrote: { pages, ms }.
async function measured(markdown, size) {
  const file = path.join(out, `bench-${size}-${exports++}.pdf`);
  const result = await exportOnce(app, markdown, file);
  if (!result.ok) throw new Error(`export of ${size} pages failed: ${result.error}`);
  const printed = Number(execFileSync("pdfinfo", [file], { encoding: "utf8" }).match(/^Pages:\s+(\d+)/m)[1]);
  if (printed !== result.value.pages) throw new Error(`reported ${result.value.pages} pages, printed ${printed}`);
  fs.rmSync(file);
  return { pages: result.value.pages, ms: result.ms };
}

try {
  await app.waitForPage();
  const sizes = [10, 100];
  const notes = new Map(sizes.map((size) => [size, note(size)]));
  console.log(`load average before: ${load()}`);
  const first = await measured(notes.get(10), 10);
  const samples = new Map(sizes.map((size) => [size, []]));
  for (let i = 0; i < runs; i++) {
    for (const size of sizes) samples.get(size).push(await measured(notes.get(size), size));
  }
  const rows = sizes.map((size) => {
    const list = samples.get(size);
    const ms = median(list.map((s) => s.ms));
    return { size, pages: list[0].pages, ms, min: Math.min(...list.map((s) => s.ms)), max: Math.max(...list.map((s) => s.ms)) };
  });
  console.log(`first export (10-page note, ${first.pages} pages): ${(first.ms / 1000).toFixed(2)} s = ` +
    `${(first.pages / (first.ms / 1000)).toFixed(1)} pages/s`);
  for (const r of rows) {
    console.log(`${String(r.size).padStart(3)}-page note: ${r.pages} pages, median of ${runs} ${(r.ms / 1000).toFixed(2)} s ` +
      `(${(r.min / 1000).toFixed(2)}-${(r.max / 1000).toFixed(2)}) = ${(r.pages / (r.ms / 1000)).toFixed(1)} pages/s`);
  }
  const [small, large] = rows;
  const perPage = (large.ms - small.ms) / (large.pages - small.pages);
  const fixed = small.ms - perPage * small.pages;
  console.log(`fixed cost per export: ${fixed.toFixed(0)} ms; cost per page: ${perPage.toFixed(1)} ms`);
  console.log(`first export's extra cost over a later one: ${(first.ms - small.ms).toFixed(0)} ms`);
  console.log(`load average after: ${load()}`);
} finally {
  await app.close();
  fs.rmSync(home, { recursive: true, force: true });
}
