// Pages per second of PDF export in the real desktop (Xvfb), for a note of
// about 10 and of about 100 pages. The ratio of the two per-page costs shows
// whether cost per page stays flat.
//
//   LIRN_DESKTOP_BIN=build/bin/lirn-desktop node bench/pdf_export_bench.mjs [runs]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { launchDesktop, makeHome } from "../tests/e2e/harness.mjs";

const runs = Number(process.argv[2] ?? 2);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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
    await sleep(100);
  }
}

const home = makeHome("lirn-bench-pdf-");
const out = path.join(home, "out");
fs.mkdirSync(out);
const app = await launchDesktop({ home });
try {
  await app.waitForPage();
  const rows = [];
  for (const size of [10, 100]) {
    const markdown = note(size);
    let best = Infinity;
    let pages = 0;
    for (let i = 0; i < runs; i++) {
      const file = path.join(out, `bench-${size}-${i}.pdf`);
      const result = await exportOnce(app, markdown, file);
      if (!result.ok) throw new Error(`export of ${size} pages failed: ${result.error}`);
      pages = result.value.pages;
      const printed = Number(execFileSync("pdfinfo", [file], { encoding: "utf8" }).match(/^Pages:\s+(\d+)/m)[1]);
      if (printed !== pages) throw new Error(`reported ${pages} pages, printed ${printed}`);
      best = Math.min(best, result.ms);
    }
    rows.push({ size, pages, seconds: best / 1000, pagesPerSecond: pages / (best / 1000), msPerPage: best / pages });
  }
  for (const r of rows) {
    console.log(`${String(r.size).padStart(3)}-page note: ${r.pages} pages in ${r.seconds.toFixed(2)} s = ` +
      `${r.pagesPerSecond.toFixed(1)} pages/s (${r.msPerPage.toFixed(0)} ms/page)`);
  }
  console.log(`cost per page, 100-page note against 10-page note: ${(rows[1].msPerPage / rows[0].msPerPage).toFixed(2)}x`);
} finally {
  await app.close();
  fs.rmSync(home, { recursive: true, force: true });
}
