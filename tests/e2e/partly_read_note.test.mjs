// A note the rich editor opens in chunks, one of its later chunks past what
// the rich editor reads (emphasis nested 140 deep): the note moves to the
// long-note editor with a notice, and a key typed there saves the whole
// note, that chunk byte for byte. Keys typed while it moves land where the
// caret was.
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

  // The opening is held (as a scroll holds it) until some keys are in; the
  // rest of the keys come while the note moves to the long-note editor.
  test("keys typed across the move land where they were typed, in order", async () => {
    const other = path.join(path.dirname(file), "typed.md");
    fs.writeFileSync(other, TEXT);
    await app.execute(
      `window.__lirnMove = { held: false, atSwitch: null };
       const hold = new MutationObserver(() => {
         const shell = document.querySelector(".editor-content[data-hydrated-fraction]");
         const pane = shell?.closest(".editor-area__content");
         if (!pane) return;
         hold.disconnect();
         pane.dataset.scrolling = "true";
         window.__lirnMove.held = true;
       });
       hold.observe(document.body, { subtree: true, attributes: true, attributeFilter: ["data-hydrated-fraction"] });`,
    );
    assert.ok(await waitFor(() => clickTreeRow(app, other)), "no tree row for the note");
    // The caret after "spacing" in paragraph 3 of the rich editor.
    const placed = await waitFor(() =>
      app.execute(
        `if (!window.__lirnMove.held) return false;
         const editor = document.querySelector('.editor-area__content .ProseMirror[contenteditable="true"]');
         const p = [...(editor?.querySelectorAll("p") ?? [])].find((e) => e.textContent.startsWith("Paragraph 3 "));
         if (!p) return false;
         const text = p.lastChild;
         editor.focus();
         getSelection().collapse(text, text.data.indexOf("."));
         const watch = new MutationObserver(() => {
           if (editor.getAttribute("contenteditable") !== "false") return;
           watch.disconnect();
           window.__lirnMove.atSwitch = p.textContent;
         });
         watch.observe(editor, { attributes: true, attributeFilter: ["contenteditable"] });
         // The opening goes on once the first keys are in.
         const release = new MutationObserver(() => {
           if (!p.textContent.includes("Mine ")) return;
           release.disconnect();
           delete editor.closest(".editor-area__content").dataset.scrolling;
         });
         release.observe(editor, { subtree: true, childList: true, characterData: true });
         return document.activeElement === editor && getSelection().anchorNode === text;`,
      ),
    );
    assert.ok(placed, "no caret in the rich editor");
    const keys =
      "Mine words typed while the rich editor gives the note away to the other one, and more words after that move";
    assert.equal(await app.typeText(keys, 40), 0);
    const atSwitch = await waitFor(() => app.execute("return window.__lirnMove.atSwitch;"));
    assert.ok(atSwitch !== null, "the note stayed in the rich editor");
    assert.ok(atSwitch.includes("Mine ") && !atSwitch.includes(keys), `the move came outside the typing: ${atSwitch}`);
    const notice = await app.execute(`return document.querySelector(".editor-notice")?.textContent ?? null;`);
    assert.equal(notice, NOTICE);
    const wanted = TEXT.replace("Paragraph 3  with *odd*   spacing.", `Paragraph 3  with *odd*   spacing${keys}.`);
    const saved = await waitFor(async () => {
      await app.settleSaves();
      return fs.readFileSync(other, "utf8") === wanted;
    });
    const text = fs.readFileSync(other, "utf8");
    const at = text.indexOf("Paragraph 3 ");
    assert.ok(saved, `at the move the paragraph read ${JSON.stringify(atSwitch)}; saved: ${JSON.stringify(text.slice(at, at + 140))}, ${text.length - TEXT.length - keys.length} characters besides the keys`);
  });
});
