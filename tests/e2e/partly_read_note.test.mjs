// A note the rich editor opens in chunks, one of its later chunks past what
// the rich editor reads (emphasis nested 140 deep): the note moves to the
// long-note editor with a notice, and a key typed there saves the whole
// note, that chunk byte for byte.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { clickTreeRow, launchDesktop, openWorkspace, waitFor } from "./harness.mjs";

const DEEP =
  Array.from({ length: 140 }, (_, i) => (i % 2 ? "*" : "_") + "a ").join("") +
  "x" +
  Array.from({ length: 140 }, (_, i) => " b" + ((139 - i) % 2 ? "*" : "_")).join("");
const line = (i) => (i % 10 === 0 ? `## Part ${i}` : `Paragraph ${i}  with *odd*   spacing.`);
const paragraphs = (from, to) => Array.from({ length: to - from }, (_, i) => line(from + i)).join("\n\n") + "\n\n";
// Some 75,000 characters in chunks of about 8,000; the deep paragraph in one
// of the last.
const FRONT = "---\ntitle: Long\n---\n";
const BODY = paragraphs(0, 1700) + DEEP + "\n\n" + paragraphs(1700, 1900);
const TEXT = FRONT + BODY;
const NOTICE = "Opened in the long-note editor: the rich editor could not read it.";
const ACTIVE = `.editor-area__content[data-active="true"]`;

describe("a note whose later part the rich editor cannot read", () => {
  let app;
  let file;

  before(async () => {
    app = await launchDesktop();
    const ws = path.join(app.home, "home", "Partly");
    fs.mkdirSync(ws, { recursive: true });
    file = path.join(ws, "long.md");
    fs.writeFileSync(file, TEXT);
    // The setting (here its default) lets the page hand the test its
    // long-note editor.
    await openWorkspace(app, ws, "Partly", { "lirn.longNoteBlocks": "10000" });
  });
  after(async () => {
    await app?.close();
  });

  test("opens in the long-note editor, and a key typed there saves the whole note", async () => {
    const written = fs.statSync(file).mtimeMs;
    assert.ok(await waitFor(() => clickTreeRow(app, file)), "no tree row for the note");
    const state = () =>
      app.execute(
        `const pane = document.querySelector(arguments[0]);
         const v = window.__lirnLongNote;
         return {
           notice: pane?.querySelector(".editor-notice")?.textContent ?? null,
           rich: !!pane?.querySelector(".ProseMirror"),
           long: v && pane?.contains(v.dom) ? v.state.doc.toString() : null,
         };`,
        [ACTIVE],
      );
    const moved = await waitFor(async () => (await state()).long !== null);
    const seen = await state();
    assert.ok(moved, `the note stayed in the rich editor: ${JSON.stringify({ ...seen, long: undefined })}`);
    assert.equal(seen.notice, NOTICE);
    assert.equal(seen.rich, false);
    // The editor shows the body, the front matter and the trailing line ends
    // held aside.
    assert.ok(seen.long === BODY.trimEnd(), `it shows ${seen.long.length} characters of ${BODY.length}`);
    await app.settleSaves();
    assert.equal(fs.statSync(file).mtimeMs, written, "opening wrote the note");

    const at = BODY.indexOf("## Part 0") + "## ".length;
    const focused = await app.execute(
      `const v = window.__lirnLongNote;
       v.focus();
       v.dispatch({ selection: { anchor: arguments[0] } });
       return v.hasFocus;`,
      [at],
    );
    assert.ok(focused, "the long-note editor took no focus");
    assert.equal(await app.typeText("Mine ", 40), 0);
    const wanted = TEXT.replace("## Part 0", "## Mine Part 0");
    const saved = await waitFor(async () => {
      await app.settleSaves();
      return fs.readFileSync(file, "utf8") === wanted;
    });
    const text = fs.readFileSync(file, "utf8");
    assert.ok(saved, `saved ${text.length} characters, wanted ${wanted.length}; the deep paragraph ${text.includes(DEEP) ? "kept" : "lost"}`);
  });
});
