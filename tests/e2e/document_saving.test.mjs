// Saving notes in the real program: typed text reaches the file within the
// save delay, an outside change of the paragraph being typed opens a merge
// review whose choices lose nothing, a deleted note is never brought back unasked, a note
// made read-only is never replaced, a file that is not text says so, and quitting right
// after a keystroke still writes it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { clickTreeRow, launchDesktop, waitFor } from "./harness.mjs";

const readOr = (file, fallback = null) => {
  try {
    return fs.readFileSync(file, "utf8");
  } catch {
    return fallback;
  }
};

describe("saving a note", () => {
  let app;
  let ws;
  let note;

  // Puts the caret at the end of the active editor's last paragraph.
  const caretToEnd = () =>
    app.execute(
      `const pane = document.querySelector('.editor-area__content[data-active="true"]');
       const editor = pane && pane.querySelector(".ProseMirror");
       if (!editor) return false;
       const blocks = editor.querySelectorAll("p");
       const last = blocks[blocks.length - 1];
       if (!last) return false;
       editor.focus();
       const range = document.createRange();
       range.selectNodeContents(last);
       range.collapse(false);
       const sel = getSelection();
       sel.removeAllRanges();
       sel.addRange(range);
       return true;`,
    );
  const editorText = () =>
    app.execute(`const e = document.querySelector('.editor-area__content[data-active="true"] .ProseMirror'); return e ? e.innerText : null;`);
  // Real key presses reach the page a little after xdotool returns: wait
  // until the editor shows them all.
  const type = async (text, delayMs) => {
    assert.equal(await app.typeText(text, delayMs), 0);
    assert.ok(await waitFor(async () => (await editorText())?.includes(text.trim())), await editorText());
  };
  // Another program writes the note while the user is still typing: once
  // the editor shows the first key typed, the rest is still to come.
  const typeWhileChanging = async (text, content) => {
    const before = await editorText();
    const typing = app.typeText(text, 80);
    assert.ok(await waitFor(async () => (await editorText()) !== before), await editorText());
    fs.writeFileSync(note, content);
    assert.equal(await typing, 0);
    assert.ok(await waitFor(async () => (await editorText())?.includes(text.trim())), await editorText());
  };

  const banner = () => app.execute(`const b = document.querySelector(".failure-banner"); return b ? b.textContent : null;`);
  const clickBanner = (label) =>
    app.execute(
      `const b = [...document.querySelectorAll(".failure-banner button")].find((x) => x.textContent === arguments[0]);
       if (!b) return false;
       b.click();
       return true;`,
      [label],
    );

  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Notes");
    note = path.join(ws, "note.md");
    fs.mkdirSync(ws, { recursive: true });
    fs.writeFileSync(note, "# Note\n\nFirst paragraph.\n");
    await app.waitForPage();
    await app.execute(
      `const now = Date.now();
       localStorage.setItem("lirn-workspace-library-v1",
         JSON.stringify([{ path: arguments[0], name: "Notes", parent: "~", addedAt: now, lastOpened: now }]));
       localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
       location.reload();`,
      [ws],
    );
    await app.waitForPage();
    const listed = await waitFor(() =>
      app.execute(
        `const b = document.querySelector(\`button.lirn-row[title="\${CSS.escape(arguments[0])}"]\`);
         if (!b) return false;
         b.click();
         return true;`,
        [ws],
      ),
    );
    assert.ok(listed, await app.execute("return document.body.innerText;"));
    const opened = await waitFor(() =>
      app.execute(
        `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
         if (!r) return false;
         r.click();
         return true;`,
        [note],
      ),
    );
    assert.ok(opened, app.log());
    assert.ok(await waitFor(caretToEnd), `no rich editor\n${app.log()}`);
  });
  after(async () => {
    await app?.close();
  });

  test("opening and waiting writes nothing; typed text is in the file within the save delay", async () => {
    const before = fs.statSync(note).mtimeMs;
    await app.settleSaves();
    assert.equal(fs.statSync(note).mtimeMs, before);
    assert.ok(await caretToEnd());
    await type(" Typed here");
    const saved = await waitFor(() => readOr(note)?.includes("First paragraph. Typed here"));
    assert.ok(saved, `file holds ${JSON.stringify(readOr(note))}\n${app.log()}`);
    assert.equal(readOr(note), "# Note\n\nFirst paragraph. Typed here\n");
  });

  test("an outside change of the paragraph being typed opens the review; Keep all mine writes the user's text", async () => {
    assert.ok(await caretToEnd());
    await typeWhileChanging(" Mine, typed slowly", "# Note\n\nChanged elsewhere.\n");
    assert.ok(await waitFor(async () => (await banner())?.includes("One paragraph changed while you were writing.")), `${await banner()}\n${app.log()}`);
    // While undecided the file keeps the new version in that place.
    await app.settleSaves();
    assert.equal(readOr(note), "# Note\n\nChanged elsewhere.\n");
    // The notice after the choice shows a moment only: every banner text is
    // recorded as it appears, however late this test looks.
    await app.execute(`window.__bannersSeen = [];
      new MutationObserver(() => {
        const b = document.querySelector(".failure-banner");
        if (b && window.__bannersSeen.at(-1) !== b.textContent) window.__bannersSeen.push(b.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    assert.ok(await clickBanner("Keep all mine"));
    const kept = await waitFor(() => readOr(note)?.includes("Typed here Mine, typed slowly"));
    assert.ok(kept, readOr(note));
    const seen = () => app.execute(`return window.__bannersSeen;`);
    assert.ok(await waitFor(async () => (await seen()).includes("Settled and saved.")), JSON.stringify(await seen()));
    assert.ok(await waitFor(async () => (await banner()) === null));
  });

  test("Use all new loads it and writes nothing of the user's", async () => {
    assert.ok(await caretToEnd());
    await typeWhileChanging(" Discarded, typed slowly", "# Note\n\nTheir version.\n");
    assert.ok(await waitFor(async () => (await banner())?.includes("changed while you were writing")), `${await banner()}\n${app.log()}`);
    assert.ok(await clickBanner("Use all new"));
    assert.ok(await waitFor(async () => (await editorText())?.includes("Their version.")), await editorText());
    await app.settleSaves();
    assert.equal(readOr(note), "# Note\n\nTheir version.\n");
    assert.ok(await waitFor(async () => (await banner()) === null));
  });

  test("a note deleted while open is not re-created by typing, only by Save it again", async () => {
    fs.rmSync(note);
    assert.ok(await waitFor(async () => (await banner())?.includes("This note was deleted.")), app.log());
    assert.ok(await caretToEnd());
    await type(" Still here");
    await app.settleSaves();
    assert.equal(fs.existsSync(note), false);
    assert.ok(await clickBanner("Save it again"));
    const back = await waitFor(() => readOr(note)?.includes("Their version. Still here"));
    assert.ok(back, String(readOr(note)));
  });

  test("a note made read-only while open is never replaced; what is typed stays and is saved once it may be", async () => {
    await app.settleSaves();
    const before = readOr(note);
    fs.chmodSync(note, 0o444);
    try {
      assert.ok(await caretToEnd());
      await type(" Typed while read-only", 40);
      assert.ok(
        await waitFor(async () => (await banner())?.includes("Lirn can’t save this note — the file is read-only.")),
        `${await banner()}\n${app.log()}`,
      );
      await app.settleSaves();
      assert.equal(readOr(note), before);
      assert.equal(fs.statSync(note).mode & 0o777, 0o444);
    } finally {
      fs.chmodSync(note, 0o644);
    }
    assert.ok(await caretToEnd());
    await type(" and after", 40);
    const saved = await waitFor(() => readOr(note)?.includes("Still here Typed while read-only and after"));
    assert.ok(saved, `file holds ${JSON.stringify(readOr(note))}\n${app.log()}`);
    assert.ok(await waitFor(async () => (await banner()) === null), await banner());
  });

  test("a file that is not UTF-8 text says so, and opening and closing it keeps its bytes", async () => {
    const odd = path.join(ws, "picture.md");
    const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64");
    fs.writeFileSync(odd, png);
    assert.ok(await waitFor(() => clickTreeRow(app, odd)), app.log());
    const shown = () =>
      app.execute(
        `const s = document.querySelector('.editor-area__content[data-active="true"] .editor-state');
         return s ? s.textContent : null;`,
      );
    assert.ok(await waitFor(async () => (await shown())?.includes("isn't UTF-8 text")), String(await shown()));
    assert.match(await shown(), /^Can't open this file/);
    const closed = await app.execute(
      `const b = document.querySelector('.lirn-tab[aria-selected="true"] .lirn-tab__close');
       if (!b) return false;
       b.click();
       return true;`,
    );
    assert.ok(closed);
    assert.ok(await waitFor(() => app.execute(`return document.querySelectorAll(".lirn-tab").length === 1;`)));
    await app.settleSaves();
    assert.deepEqual(fs.readFileSync(odd), png);
    assert.ok(await waitFor(() => clickTreeRow(app, note)), app.log());
    assert.ok(await waitFor(caretToEnd), app.log());
  });

  test("quitting right after a keystroke writes it", async () => {
    assert.ok(await caretToEnd());
    const before = readOr(note);
    await app.typeText("!", 0);
    app.execute(`window.__LIRN__.invoke("plugin:window|close").catch(() => {});`).catch(() => {});
    assert.ok(await waitFor(() => !app.running()), app.log());
    assert.equal(readOr(note), before.replace(/\n$/, "!\n"));
  });
});
