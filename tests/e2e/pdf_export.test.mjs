// PDF export in the real desktop: the hidden print window lays the note out
// and WebKitGTK prints it; the PDFs are read back with poppler's tools.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, makeHome } from "./harness.mjs";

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

    const second = await exportNote(file, markdown, "a4");
    assert.equal(second.ok, true, JSON.stringify(second));
    assert.equal(second.value.path, path.join(downloads, "Inventory 2.pdf"));
    assert.deepEqual(fs.readdirSync(downloads).sort(), ["Inventory 2.pdf", "Inventory.pdf"]);
  });

  test("letter paper, a given destination replaced, and the print window gone afterwards", async () => {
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
    const handles = await app.windowHandles();
    assert.equal(handles.length, 1, "only the main window is left");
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

  test("an unwritable folder is reported with the folder marker", async () => {
    const result = await exportNote(path.join(notes, "A.md"), "# A", "a4", path.join(notes, "missing", "A.pdf"));
    assert.deepEqual(result, { ok: false, error: "folder: Couldn't save to missing.", type: "string" });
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
      // The destruction is posted; give the main loop a moment.
      for (let i = 0; i < 50 && (await app.windowHandles()).length > 1; i++) await new Promise((r) => setTimeout(r, 100));
      assert.equal((await app.windowHandles()).length, 1);
    } finally {
      await app.close();
    }
  });
});
