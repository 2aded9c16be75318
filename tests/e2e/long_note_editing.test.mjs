// Editing a long note with real key presses in the real program: block
// triggers typed at a paragraph start, Enter and Backspace in lists, bold
// toggled before typing, and a table cell edited through arrow entry.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, waitFor } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("editing keys in a long note", () => {
  let app;
  let note;
  const docText = () => app.execute(`const v = window.__lirnLongNote; return v ? v.state.doc.toString() : null;`);
  const caretAt = (pos) =>
    app.execute(
      `const v = window.__lirnLongNote;
       v.focus();
       if (arguments[0] < 0) return false;
       v.dispatch({ selection: { anchor: arguments[0] } });
       return v.hasFocus;`,
      [pos],
    );
  const expectDoc = async (expected) => {
    const ok = await waitFor(async () => (await docText()) === expected);
    assert.ok(ok, `doc is ${JSON.stringify(await docText())}, wanted ${JSON.stringify(expected)}\n${app.log()}`);
  };
  // Two frames drawn: what the page did on a key is on screen.
  const drawn = () =>
    app.executeAsync(`const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  // Key releases the page has heard.
  const keysUp = () =>
    app.execute(`if (window.__lirnKeysUp === undefined) {
      window.__lirnKeysUp = 0;
      window.addEventListener("keyup", () => window.__lirnKeysUp++, true);
    }
    return window.__lirnKeysUp;`);
  // A chord, and its last key's release heard by the page.
  const key = async (chord) => {
    const heard = await keysUp();
    assert.equal(await app.pressKeys(chord, "Lirn$"), 0);
    assert.ok(await waitFor(async () => (await keysUp()) >= heard + chord.split("+").length), `the page never heard ${chord}`);
    await drawn();
  };
  // One key at a time, each sent once the page has heard the one before:
  // the editor's input rules see the keys in order however loaded the machine.
  const type = async (text) => {
    for (const ch of text) {
      const heard = await keysUp();
      assert.equal(await app.typeText(ch, 0), 0);
      assert.ok(await waitFor(async () => (await keysUp()) > heard), `the page never heard ${JSON.stringify(ch)}`);
    }
  };

  before(async () => {
    app = await launchDesktop();
    const ws = path.join(app.home, "home", "Notes");
    note = path.join(ws, "editing.md");
    fs.mkdirSync(ws, { recursive: true });
    fs.writeFileSync(note, "# Editing\n\nStart.\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n");
    await app.waitForPage();
    await app.execute(
      `const now = Date.now();
       localStorage.setItem("lirn-workspace-library-v1",
         JSON.stringify([{ path: arguments[0], name: "Notes", parent: "~", addedAt: now, lastOpened: now }]));
       localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
       localStorage.setItem("lirn.longNoteBlocks", "2");
       location.reload();`,
      [ws],
    );
    await app.waitForPage();
    assert.ok(
      await waitFor(() =>
        app.execute(
          `const b = document.querySelector(\`button.lirn-row[title="\${CSS.escape(arguments[0])}"]\`);
           if (!b) return false;
           b.click();
           return true;`,
          [ws],
        ),
        20000,
      ),
    );
    assert.ok(
      await waitFor(() =>
        app.execute(
          `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
           if (!r) return false;
           r.click();
           return true;`,
          [note],
        ),
        20000,
      ),
    );
    assert.ok(await waitFor(async () => (await docText()) !== null, 15000), `no long-note editor\n${app.log()}`);
  });
  after(async () => {
    await app?.close();
  });

  test("a typed list: Enter splits and continues, Enter on an empty item ends the list", async () => {
    assert.ok(await caretAt("# Editing\n\nStart.".length));
    await key("Return");
    // xdotool reads a leading "-" as an option: press it as a key.
    await key("minus");
    await type(" one");
    await key("Return");
    await type("two");
    await key("Return");
    await key("Return");
    await expectDoc("# Editing\n\nStart.\n\n- one\n- two\n\n\n\n| a | b |\n| --- | --- |\n| 1 | 2 |");
  });

  test("Backspace at an item's start turns it into a paragraph; a typed hash and space make a heading", async () => {
    const doc = await docText();
    assert.ok(await caretAt(doc.indexOf("two")));
    await key("BackSpace");
    await expectDoc("# Editing\n\nStart.\n\n- one\n\ntwo\n\n\n\n| a | b |\n| --- | --- |\n| 1 | 2 |");
    assert.ok(await caretAt((await docText()).indexOf("two")));
    await type("## ");
    await expectDoc("# Editing\n\nStart.\n\n- one\n\n## two\n\n\n\n| a | b |\n| --- | --- |\n| 1 | 2 |");
  });

  test("bold toggled with nothing selected keeps the typed space outside the markers", async () => {
    assert.ok(await caretAt("# Editing\n\nStart.".length));
    await type(" ");
    await key("ctrl+b");
    await type("word ");
    await waitFor(async () => (await docText()).startsWith("# Editing\n\nStart. **word** \n"));
    assert.ok((await docText()).startsWith("# Editing\n\nStart. **word** \n"), JSON.stringify(await docText()));
  });

  test("Down into the table opens a cell editor; a typed pipe is stored escaped", async () => {
    const doc = await docText();
    assert.ok(await caretAt(doc.indexOf("## two") + "## two".length));
    const where = () => app.execute(`const v = window.__lirnLongNote; const h = v.state.selection.main.head; return JSON.stringify({ head: h, line: v.state.doc.lineAt(h).number });`);
    const start = await where();
    await key("Down");
    const afterFirst = await where();
    // From the heading the caret may first stop on the visible blank line or the gap before the table.
    for (let i = 0; i < 2 && !(await app.execute(`return !!document.querySelector(".ln-cell-editor .cm-content");`)); i++) {
      await key("Down");
    }
    assert.ok(await waitFor(() => app.execute(`return !!document.querySelector(".ln-block--Table .ln-cell-editor");`)), `no cell editor: ${start} ${afterFirst} ${await app.execute(`const v = window.__lirnLongNote; const h = v.state.selection.main.head; return JSON.stringify({ tables: document.querySelectorAll(".ln-block--Table").length, head: h, line: v.state.doc.lineAt(h).text, focus: document.activeElement && document.activeElement.className });`)}`);
    await key("End");
    await type("|x");
    assert.ok(await waitFor(async () => /\| a\\\|x \| b \||\| a \| b\\\|x \|/.test(await docText())), JSON.stringify(await docText()));
    const cols = (await docText()).split("\n").find((l) => l.includes("\\|x"));
    assert.equal(cols.split(/(?<!\\)\|/).length, 4, cols);
  });

  test("a typed fence trigger and Enter open a code block; closing dollars make display math", async () => {
    const afterHeading = async () => {
      const doc = await docText();
      assert.ok(await caretAt(doc.indexOf("## two") + "## two".length));
      await key("Return");
    };
    await afterHeading();
    await type("```js");
    await key("Return");
    await type("x");
    assert.ok(await waitFor(async () => (await docText()).includes("\n```js\nx\n```\n")), JSON.stringify(await docText()));
    await afterHeading();
    await type("$$a+b$$");
    assert.ok(await waitFor(async () => (await docText()).includes("\n$$a+b$$\n")), JSON.stringify(await docText()));
  });

  // Keys only a code editor binds (indent, move and copy lines, add a caret):
  // the note's text and its one caret stay as they are.
  test("Ctrl+], Alt+Up, Alt+Shift+Down and Ctrl+Alt+Down leave the note as it is", async () => {
    const doc = await docText();
    assert.ok(await caretAt(doc.indexOf("Start.") + 2));
    for (const chord of ["ctrl+bracketright", "alt+Up", "alt+shift+Down", "ctrl+alt+Down"]) await key(chord);
    assert.equal(await docText(), doc);
    assert.equal(await app.execute(`return window.__lirnLongNote.state.selection.ranges.length;`), 1);
  });

  test("the edits are saved", async () => {
    const saved = await waitFor(() => fs.readFileSync(note, "utf8").includes("\\|x"), 5000);
    assert.ok(saved, fs.readFileSync(note, "utf8"));
  });
});
