// Exports the same notes with two builds of the desktop and compares the
// PDFs page by page: the page count, each page's text (pdftotext) and each
// page's picture (pdftoppm at low resolution, the share of pixels that
// differ). The notes: the PDF bench's two notes, the notes of the PDF tests
// and any Markdown files named on the command line.
//
//   LIRN_BENCH_BUILDS=before=/tmp/old/lirn-desktop,after=build/bin/lirn-desktop \
//     node bench/pdf_compare.mjs OUT_DIR [file.md ...]
//
// A build named by a folder (OUT_DIR/before of an earlier run) reuses the
// PDFs in it.
//
// Run it in a network namespace of its own, as the PDF bench.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { launchDesktop, makeHome } from "../tests/e2e/harness.mjs";
import { benchNote, testNotes } from "./pdf_notes.mjs";

const [outDir, ...files] = process.argv.slice(2);
if (!outDir)
  throw new Error("usage: node bench/pdf_compare.mjs OUT_DIR [file.md ...]");
const builds = (process.env.LIRN_BENCH_BUILDS ?? "")
  .split(",")
  .filter(Boolean)
  .map((entry) => entry.split("="));
if (builds.length !== 2)
  throw new Error(
    "LIRN_BENCH_BUILDS=before=bin,after=bin names the two builds",
  );

const notes = [
  { name: "bench-10", markdown: benchNote(10), paper: "a4" },
  { name: "bench-100", markdown: benchNote(100), paper: "a4" },
  ...testNotes(),
  ...files.map((file) => ({
    name:
      path.basename(path.dirname(file)) +
      "-" +
      path.basename(file, path.extname(file)),
    markdown: fs.readFileSync(file, "utf8"),
    paper: "a4",
  })),
];

async function exportAll(name, binary) {
  const dir = path.join(outDir, name);
  fs.mkdirSync(dir, { recursive: true });
  const home = makeHome("lirn-pdf-compare-");
  const app = await launchDesktop({ home, binary });
  try {
    await app.waitForPage();
    for (const note of notes) {
      const destination = path.join(dir, `${note.name}.pdf`);
      const result = await app.invoke("export_pdf", {
        request: {
          markdown: note.markdown,
          filePath: `/compare/${note.name}.md`,
          workspacePath: "/compare",
          paper: note.paper,
          destination,
        },
      });
      if (!result.ok)
        throw new Error(`${name}: ${note.name}: ${JSON.stringify(result)}`);
    }
  } finally {
    await app.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
  return dir;
}

const pages = (file) =>
  Number(
    execFileSync("pdfinfo", [file], { encoding: "utf8" }).match(
      /^Pages:\s+(\d+)/m,
    )[1],
  );
const text = (file, page) =>
  execFileSync(
    "pdftotext",
    ["-raw", "-f", String(page), "-l", String(page), file, "-"],
    { encoding: "utf8" },
  );

// The page as a grey picture: { width, height, pixels }.
function picture(file, page) {
  const pgm = execFileSync(
    "pdftoppm",
    ["-r", "40", "-gray", "-f", String(page), "-l", String(page), file],
    {
      maxBuffer: 1 << 26,
    },
  );
  const header = pgm
    .toString("latin1", 0, 64)
    .match(/^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/);
  return {
    width: Number(header[1]),
    height: Number(header[2]),
    pixels: pgm.subarray(header[0].length),
  };
}

function pictureDifference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return 1;
  let differ = 0;
  for (let i = 0; i < a.pixels.length; i++)
    if (Math.abs(a.pixels[i] - b.pixels[i]) > 48) differ++;
  return differ / a.pixels.length;
}

// A build given as a folder of PDFs (an earlier run's) is not exported again.
const dirs = [];
for (const [name, binary] of builds)
  dirs.push(
    fs.statSync(binary).isDirectory() ? binary : await exportAll(name, binary),
  );

let differing = 0;
for (const note of notes) {
  const [a, b] = dirs.map((dir) => path.join(dir, `${note.name}.pdf`));
  const [pa, pb] = [pages(a), pages(b)];
  const lines = [];
  for (let page = 1; page <= Math.min(pa, pb); page++) {
    const [ta, tb] = [text(a, page), text(b, page)];
    const pixels = pictureDifference(picture(a, page), picture(b, page));
    if (ta !== tb) {
      const la = ta.split("\n");
      const lb = tb.split("\n");
      const at = la.findIndex((line, i) => line !== lb[i]);
      lines.push(
        `  page ${page}: text differs at line ${at + 1}: ${JSON.stringify(la[at])} / ${JSON.stringify(lb[at])}`,
      );
    }
    if (pixels > 0.002)
      lines.push(
        `  page ${page}: ${(pixels * 100).toFixed(2)}% of the picture differs`,
      );
  }
  const same = pa === pb && lines.length === 0;
  if (!same) differing++;
  console.log(
    `${note.name} (${note.paper}): ${pa} / ${pb} pages${same ? ", same text and pictures" : ""}`,
  );
  for (const line of lines) console.log(line);
}
console.log(`${differing} of ${notes.length} notes differ`);
