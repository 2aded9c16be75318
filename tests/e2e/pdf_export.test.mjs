// PDF export in the real desktop: the hidden print window lays the note out
// and WebKitGTK prints it; the PDFs are read back with poppler's tools.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { after, before, describe, test } from "node:test";

import { launchDesktop, makeHome, waitFor } from "./harness.mjs";

const pdfinfo = (file) => execFileSync("pdfinfo", [file], { encoding: "utf8" });
const pageCount = (file) => Number(pdfinfo(file).match(/^Pages:\s+(\d+)/m)[1]);
const pageSize = (file) => pdfinfo(file).match(/^Page size:\s+([\d.]+) x ([\d.]+) pts/m).slice(1, 3).map(Number);
const pageText = (file, page) =>
  execFileSync("pdftotext", ["-raw", "-f", String(page), "-l", String(page), file, "-"], { encoding: "utf8" });

// A note with a table long enough to span pages.
function longTableNote(rows) {
  const lines = ["# Inventory", "", "Every item we hold.", "", "| Item | Count | Shelf |", "| --- | ---: | --- |"];
  for (let i = 1; i <= rows; i++) lines.push(`| Widget ${i} | ${i * 3} | row-${i % 7} |`);
  lines.push("", "Done.");
  return lines.join("\n");
}

// A size x size PNG of 4-pixel squares, so the printer keeps it as an image.
function checkerPng(size) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = [0];
    for (let x = 0; x < size; x++) row.push(...(((x >> 2) + (y >> 2)) % 2 ? [200, 30, 30] : [20, 20, 160]));
    rows.push(...row);
  }
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(Buffer.from(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

function setUpHome() {
  const home = makeHome("lirn-e2e-pdf-");
  const downloads = path.join(home, "home", "Exports");
  fs.mkdirSync(downloads, { recursive: true });
  fs.writeFileSync(path.join(home, "config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Exports"\n');
  return { home, downloads };
}

describe("PDF export", () => {
  let app;
  let downloads;
  let notes;
  before(async () => {
    const setup = setUpHome();
    downloads = setup.downloads;
    notes = path.join(setup.home, "home", "notes");
    fs.mkdirSync(notes, { recursive: true });
    app = await launchDesktop({ home: setup.home });
  });
  after(async () => {
    await app?.close();
  });

  const exportNote = (filePath, markdown, paper, destination) =>
    app.invoke("export_pdf", {
      request: { markdown, filePath, workspacePath: notes, paper, ...(destination ? { destination } : {}) },
    });

  test("a note without a destination goes to Downloads under its own name, then a free one", async () => {
    const file = path.join(notes, "Inventory.md");
    const markdown = longTableNote(90);
    fs.writeFileSync(file, markdown);

    const first = await exportNote(file, markdown, "a4");
    assert.equal(first.ok, true, JSON.stringify(first) + app.log());
    assert.equal(first.value.path, path.join(downloads, "Inventory.pdf"));
    assert.ok(first.value.pages >= 2, `pages ${first.value.pages}`);
    assert.equal(pageCount(first.value.path), first.value.pages);
    const [w, h] = pageSize(first.value.path);
    assert.ok(Math.abs(w - 595.3) < 1 && Math.abs(h - 841.9) < 1, `A4 page ${w} x ${h}`);

    // Every page the table spans starts with its header row; the footer
    // names the file and counts the pages.
    for (let page = 1; page <= first.value.pages; page++) {
      const text = pageText(first.value.path, page);
      assert.match(text, /Inventory\.md/, `page ${page}`);
      assert.match(text, new RegExp(`\\b${page} / ${first.value.pages}\\b`), `page ${page}:\n${text}`);
      if (/Widget \d+/.test(text)) assert.match(text, /Item\s+Count\s+Shelf/, `page ${page}:\n${text}`);
    }
    assert.match(pageText(first.value.path, 2), /Item\s+Count\s+Shelf/);
    // Every row once, in order.
    const all = execFileSync("pdftotext", ["-raw", first.value.path, "-"], { encoding: "utf8" });
    const rows = Array.from(all.matchAll(/Widget (\d+)/g), (m) => Number(m[1]));
    assert.deepEqual(rows, Array.from({ length: 90 }, (_, i) => i + 1));

    // The PDF's title is the note's name.
    assert.match(pdfinfo(first.value.path), /^Title:\s+Inventory$/m);

    // The next export goes to the print window the first one left open,
    // and prints the same pages.
    const kept = await app.windowHandles();
    assert.equal(kept.length, 2, "the main window and the kept print window");
    const second = await exportNote(file, markdown, "a4");
    assert.equal(second.ok, true, JSON.stringify(second));
    assert.equal(second.value.path, path.join(downloads, "Inventory 2.pdf"));
    assert.deepEqual(fs.readdirSync(downloads).sort(), ["Inventory 2.pdf", "Inventory.pdf"]);
    assert.deepEqual((await app.windowHandles()).sort(), [...kept].sort());
    assert.equal(second.value.pages, first.value.pages);
    assert.equal(execFileSync("pdftotext", ["-raw", second.value.path, "-"], { encoding: "utf8" }), all);
    assert.match(pdfinfo(second.value.path), /^Title:\s+Inventory$/m);
  });

  test("letter paper, a given destination replaced, and one print window kept afterwards", async () => {
    const target = path.join(downloads, "chosen.pdf");
    fs.writeFileSync(target, "previous");
    const markdown = longTableNote(60);
    const result = await exportNote(path.join(notes, "Letter.md"), markdown, "letter", target);
    assert.equal(result.ok, true, JSON.stringify(result) + app.log());
    assert.equal(result.value.path, target);
    const [w, h] = pageSize(target);
    assert.ok(Math.abs(w - 612) < 1 && Math.abs(h - 792) < 1, `letter page ${w} x ${h}`);
    assert.equal(pageCount(target), result.value.pages);
    assert.match(pageText(target, 1), /Letter\.md/);
    assert.match(pageText(target, result.value.pages), new RegExp(`${result.value.pages} / ${result.value.pages}`));
    assert.match(pdfinfo(target), /^Title:\s+Letter$/m);
    // The kept window of the other paper made way: its destruction is posted.
    await waitFor(async () => (await app.windowHandles()).length <= 2);
    assert.equal((await app.windowHandles()).length, 2, "the main window and one print window");
    assert.equal(fs.readdirSync(downloads).filter((n) => n.startsWith(".")).length, 0, "no partial file left");
  });

  test("math and a diagram come out as text in the PDF", async () => {
    const target = path.join(downloads, "Figures.pdf");
    const markdown = [
      "# Figures",
      "",
      "Angles $\\alpha + \\beta$ in a sentence.",
      "",
      "$$",
      "\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}",
      "$$",
      "",
      "```mermaid",
      "graph TD",
      "  Sunrise --> Sunset",
      "```",
      "",
      "The end.",
    ].join("\n");
    const result = await exportNote(path.join(notes, "Figures.md"), markdown, "a4", target);
    assert.equal(result.ok, true, JSON.stringify(result) + app.log());
    const text = execFileSync("pdftotext", ["-raw", target, "-"], { encoding: "utf8" });
    assert.match(text, /α\s*\+\s*β/, text);
    assert.match(text, /∑/, text);
    assert.match(text, /Sunrise/, text);
    assert.match(text, /Sunset/, text);
    assert.doesNotMatch(text, /```|\$\$|graph TD/, text);
  });

  test("images from the workspace are printed, images from elsewhere are not", async () => {
    const png = checkerPng(32);
    fs.mkdirSync(path.join(notes, "img"), { recursive: true });
    fs.writeFileSync(path.join(notes, "img", "dot.png"), png);
    const elsewhere = path.join(path.dirname(notes), "notes-private");
    fs.mkdirSync(elsewhere, { recursive: true });
    fs.writeFileSync(path.join(elsewhere, "secret.png"), png);
    const printed = async (name, markdown) => {
      const target = path.join(downloads, `${name}.pdf`);
      const result = await exportNote(path.join(notes, `${name}.md`), markdown, "a4", target);
      assert.equal(result.ok, true, JSON.stringify(result) + app.log());
      const list = execFileSync("pdfimages", ["-list", target], { encoding: "utf8" });
      // Only the picture itself: a failed image may still draw a small icon.
      return list.split("\n").filter((line) => /^\s*\d+\s+\d+\s+image\s+32\s+32\b/.test(line)).length;
    };
    assert.equal(await printed("Pictured", "# Pictured\n\n![dot](img/dot.png)\n"), 1);
    assert.equal(await printed("Outside", "# Outside\n\n![secret](../notes-private/secret.png)\n"), 0);
    assert.equal(await printed("Absolute", `# Absolute\n\n![secret](${path.join(elsewhere, "secret.png")})\n`), 0);
  });

  test("an unwritable folder is reported with the folder kind", async () => {
    const result = await exportNote(path.join(notes, "A.md"), "# A", "a4", path.join(notes, "missing", "A.pdf"));
    assert.equal(result.ok, false);
    assert.deepEqual(result.error, { kind: "folder", message: "Couldn't save to missing." });
  });
});

describe("PDF export layout time-out", () => {
  test("leaves no file and no print window", async () => {
    const { home, downloads } = setUpHome();
    const app = await launchDesktop({ home, env: { LIRN_TEST_PDF_LAYOUT_TIMEOUT_MS: "50" } });
    try {
      const target = path.join(downloads, "Kept.pdf");
      fs.writeFileSync(target, "previous");
      const late = await app.invoke("export_pdf", {
        request: { markdown: "# Late", filePath: "/n/Late.md", workspacePath: "/n", paper: "a4" },
      });
      assert.deepEqual(late, { ok: false, error: "The note took too long to lay out.", type: "string" });
      const kept = await app.invoke("export_pdf", {
        request: { markdown: "# Kept", filePath: "/n/Kept.md", workspacePath: "/n", paper: "a4", destination: target },
      });
      assert.equal(kept.ok, false);
      assert.equal(fs.readFileSync(target, "utf8"), "previous");
      assert.deepEqual(fs.readdirSync(downloads), ["Kept.pdf"]);
      // The destruction is posted: wait for it.
      await waitFor(async () => (await app.windowHandles()).length <= 1);
      assert.equal((await app.windowHandles()).length, 1, "the print window was not destroyed");
    } finally {
      await app.close();
    }
  });
});
