// Long notes in the real program (threshold lowered so a small note counts):
// opening writes nothing, an edit keeps CRLF and the final line end, an
// outside rewrite shows with its flash and is not saved back, and quitting
// without an edit leaves the file alone; find sees the text as drawn.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, waitFor } from "./harness.mjs";

const readOr = (file, fallback = null) => {
  try {
    return fs.readFileSync(file, "utf8");
  } catch {
    return fallback;
  }
};

describe("a long note", () => {
  let app;
  let ws;
  let note;
  const original = "# Long\r\n\r\nFirst.\r\n\r\nSecond.\r\n\r\nThird.\r\n";

  const docText = () => app.execute(`const v = window.__lirnLongNote; return v ? v.state.doc.toString() : null;`);
  const caretToEnd = () =>
    app.execute(
      `const v = window.__lirnLongNote;
       if (!v) return false;
       v.focus();
       v.dispatch({ selection: { anchor: v.state.doc.length } });
       return v.hasFocus;`,
    );

  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Notes");
    note = path.join(ws, "long.md");
    fs.mkdirSync(ws, { recursive: true });
    fs.writeFileSync(note, original);
    await app.waitForPage();
    await app.execute(
      `const now = Date.now();
       localStorage.setItem("lirn-workspace-library-v1",
         JSON.stringify([{ path: arguments[0], name: "Notes", parent: "~", addedAt: now, lastOpened: now }]));
       localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
       localStorage.setItem("lirn.longNoteBlocks", "3");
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
    assert.ok(await waitFor(async () => (await docText()) !== null, 15000), `no long-note editor\n${app.log()}`);
  });
  after(async () => {
    await app?.close();
  });

  test("opens in the long-note editor and writes nothing until edited", async () => {
    assert.equal(await docText(), "# Long\n\nFirst.\n\nSecond.\n\nThird.");
    assert.equal(await app.execute(`return !!document.querySelector(".long-note .cm-content.long-note__content");`), true);
    assert.equal(await app.execute(`return !!document.querySelector(".ProseMirror");`), false);
    // Drawn as prose: the heading line shows its text without its marks.
    assert.equal(await app.execute(`const h = document.querySelector(".long-note .cm-line.ln-h1"); return h ? h.textContent : null;`), "Long");
    const before = fs.statSync(note).mtimeMs;
    await app.settleSaves();
    assert.equal(fs.statSync(note).mtimeMs, before);
  });

  test("typed text is saved with CRLF line ends and the final line end", async () => {
    assert.ok(await caretToEnd());
    assert.equal(await app.typeText(" Typed", 15), 0);
    const saved = await waitFor(() => readOr(note) === "# Long\r\n\r\nFirst.\r\n\r\nSecond.\r\n\r\nThird. Typed\r\n", 5000);
    assert.ok(saved, `file holds ${JSON.stringify(readOr(note))}\n${app.log()}`);
  });

  test("an outside rewrite shows with its flash and is not saved back", async () => {
    await app.settleSaves();
    const outside = "# Long\r\n\r\nChanged outside, see [docs](https://example.test/hiddenword).\r\n\r\nSecond.\r\n";
    fs.writeFileSync(note, outside);
    const written = fs.statSync(note).mtimeMs;
    assert.ok(await waitFor(async () => (await docText()) === "# Long\n\nChanged outside, see [docs](https://example.test/hiddenword).\n\nSecond.", 8000), `${await docText()}\n${app.log()}`);
    const flashed = await app.execute(
      `const f = document.querySelector(".long-note-shell .editor-content__external-flash");
       return !!f && f.getAnimations().length > 0;`,
    );
    assert.equal(flashed, true);
    await app.settleSaves();
    assert.equal(readOr(note), outside);
    assert.equal(fs.statSync(note).mtimeMs, written);
  });

  test("find matches the text as shown, not the hidden link destination", async () => {
    const count = () => app.execute(`const c = document.querySelector(".lirn-find-bar__count"); return c ? c.textContent : null;`);
    await app.execute(`window.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true }));`);
    assert.ok(await waitFor(() => app.execute(`return document.activeElement?.classList.contains("lirn-find-bar__input") ?? false;`), 5000), app.log());
    const query = () => app.execute(`return document.querySelector(".lirn-find-bar__input")?.value ?? null;`);
    assert.equal(await app.typeText("hiddenword", 15), 0);
    // Every key must have landed before the field is selected: a part of the
    // word has no matches either.
    assert.ok(await waitFor(async () => (await query()) === "hiddenword" && (await count()) === "No matches", 5000), String(await count()));
    await app.execute(`document.activeElement.select();`);
    assert.equal(await app.typeText("docs", 15), 0);
    assert.ok(await waitFor(async () => (await count()) === "1 of 1", 5000), `${await count()} for ${await query()}`);
    const selected = await app.execute(`const v = window.__lirnLongNote; const s = v.state.selection.main; return v.state.sliceDoc(s.from, s.to);`);
    assert.equal(selected, "docs");
    assert.equal(await app.execute(`return document.querySelectorAll(".long-note .lirn-find-match").length;`), 1);
    await app.execute(`document.querySelector('.lirn-find-bar [aria-label="Close find bar"]').click();`);
    assert.ok(await waitFor(async () => (await count()) === null, 5000));
  });

  test("quitting without an edit writes nothing", async () => {
    const before = fs.statSync(note).mtimeMs;
    app.execute(`window.__LIRN__.invoke("plugin:window|close").catch(() => {});`).catch(() => {});
    assert.ok(await waitFor(() => !app.running(), 10000), app.log());
    assert.equal(fs.statSync(note).mtimeMs, before);
    assert.equal(readOr(note), "# Long\r\n\r\nChanged outside, see [docs](https://example.test/hiddenword).\r\n\r\nSecond.\r\n");
  });
});
