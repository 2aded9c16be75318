// Notes of hostile shapes in the real program: each opens, in the view that
// can draw it (with a notice saying why when that is not its usual one),
// while the window goes on answering keys, and opening writes nothing.
// Generated here: 100,000 nested quotes, a 10 MB table, a 20 MB line,
// 100,000 nested list levels and 50,000 brackets.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { clickTreeRow, launchDesktop, openWorkspace, waitFor } from "./harness.mjs";

// How long a note may take to show, and the window to answer a key, on a
// loaded machine. Generous: with the load at 40 they took 2 to 7 s (most of
// it reading 20 MB from disk); before the bounds they showed nothing in
// 100 s, or the 20 MB line after 37 s.
const BOUND_MS = 30000;

const SHAPES = [
  {
    file: "quotes.md",
    text: () => ">".repeat(100_000) + " deep\n",
    view: "source",
    starts: ">>>>",
    notice: /^Shown as plain text: its quotes and lists nest 100,000 levels deep/,
  },
  {
    file: "table.md",
    text: () => "| a | b | c |\n| - | - | - |\n" + "| 1 | 2 | 3 |\n".repeat(714_286),
    view: "source",
    starts: "| a | b | c |",
    notice: /^Shown as plain text: one of its blocks runs 714,289 lines/,
  },
  {
    file: "line.md",
    text: () => "lorem ipsum dolor ".repeat(1_111_112),
    view: "source",
    starts: "lorem ipsum dolor",
    notice: /^Shown as plain text: one of its blocks holds 20,000,016 characters/,
  },
  {
    file: "lists.md",
    text: () => "- ".repeat(100_000) + "x\n",
    view: "source",
    starts: "- - - -",
    notice: /^Shown as plain text: its quotes and lists nest 100,000 levels deep/,
  },
  { file: "brackets.md", text: () => "[".repeat(50_000) + "\n", view: "rich", starts: "[[[[", notice: null },
];

const VIEWS = { rich: ".ProseMirror", long: ".long-note .cm-content", source: ".data-source .cm-content" };
const ACTIVE = `.editor-area__content[data-active="true"]`;

// Polls `fn` until it holds, for at most BOUND_MS.
async function within(fn) {
  const until = Date.now() + BOUND_MS;
  for (;;) {
    const value = await fn();
    if (value || Date.now() > until) return value;
    await new Promise((r) => setTimeout(r, 200));
  }
}

describe("hostile notes", () => {
  let app;
  let ws;
  const title = "Hostile — Lirn";
  const press = async (chord) => assert.equal(await app.pressKeys(chord, `^${title}$`), 0, `xdotool ${chord}`);
  const state = () =>
    app.execute(
      `const pane = document.querySelector(arguments[0]);
       const view = pane && Object.entries(arguments[1]).find(([, s]) => pane.querySelector(s));
       return {
         sheet: !!document.querySelector(".shortcut-sheet"),
         view: view ? view[0] : null,
         text: view ? pane.querySelector(view[1]).textContent.slice(0, 40) : null,
         notice: pane?.querySelector(".editor-notice")?.textContent ?? null,
         loading: !!pane?.querySelector(".editor-state"),
       };`,
      [ACTIVE, VIEWS],
    );

  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Hostile");
    fs.mkdirSync(ws, { recursive: true });
    for (const s of SHAPES) fs.writeFileSync(path.join(ws, s.file), s.text());
    await openWorkspace(app, ws, "Hostile");
  });
  after(async () => {
    await app?.close();
  });

  for (const shape of SHAPES) {
    test(`${shape.file} opens while the window answers a key`, async () => {
      const file = path.join(ws, shape.file);
      const written = fs.statSync(file).mtimeMs;
      assert.ok(await waitFor(() => clickTreeRow(app, file)), `no tree row for ${shape.file}`);
      // The key goes in while the note is being opened.
      assert.ok(await waitFor(async () => (await state()).loading || (await state()).view), "nothing in the pane");
      await press("ctrl+slash");
      let seen = await within(async () => {
        const s = await state();
        return s.sheet && s.view ? s : null;
      });
      seen ??= await state();
      assert.ok(seen.sheet, `the key was not answered: ${JSON.stringify(seen)}`);
      assert.equal(seen.view, shape.view, JSON.stringify(seen));
      assert.ok(seen.text.startsWith(shape.starts), JSON.stringify(seen));
      if (shape.notice) assert.match(seen.notice ?? "", shape.notice);
      else assert.equal(seen.notice, null);
      await press("Escape");
      assert.ok(await waitFor(async () => !(await state()).sheet), "Escape left the sheet open");
      await app.settleSaves();
      assert.equal(fs.statSync(file).mtimeMs, written, "opening wrote the note");
    });
  }

  test("a note shown as plain text saves what is typed into it", async () => {
    const file = path.join(ws, "quotes.md");
    assert.ok(await waitFor(() => clickTreeRow(app, file)));
    const focused = await waitFor(() =>
      app.execute(
        `const cm = document.querySelector(arguments[0] + " .data-source .cm-content");
         if (!cm) return false;
         cm.focus();
         const range = document.createRange();
         range.setStart(cm.querySelector(".cm-line").firstChild, 0);
         range.collapse(true);
         getSelection().removeAllRanges();
         getSelection().addRange(range);
         return document.activeElement === cm;`,
        [ACTIVE],
      ),
    );
    assert.ok(focused, "the plain view took no focus");
    assert.equal(await app.typeText("Typed ", 40), 0);
    const saved = await waitFor(() => fs.readFileSync(file, "utf8").startsWith("Typed >>>>"));
    assert.ok(saved, `the file starts ${JSON.stringify(fs.readFileSync(file, "utf8").slice(0, 20))}`);
    assert.equal(fs.readFileSync(file, "utf8").length, 100_000 + " deep\n".length + "Typed ".length);
  });
});
