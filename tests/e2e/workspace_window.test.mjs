// What a new user meets in the workspace window, with real clicks and keys
// on notes nobody here wrote (read-me files of the front end's packages):
// the first folder chooser gives the window back however it ends, the
// backlinks list opens in view, the caret's line stays clear of the pane's
// foot and the word count, and the wikilink picker follows a rename.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, waitFor } from "./harness.mjs";

const packages = new URL("fixtures/packages/", import.meta.url);
const NOTES = {
  "orderedmap.md": "orderedmap-README.md",
  "rope-sequence.md": "rope-sequence-README.md",
  "prosemirror-view changes.md": "prosemirror-view-CHANGELOG.md",
};

describe("the workspace window", () => {
  let app;
  let ws;

  const clickAt = (point) => app.clickAt(point);
  const pane = () => `document.querySelector('.editor-area__content[data-active="true"]')`;
  const openNote = async (file) => {
    const row = await waitFor(() =>
      app.execute(
        `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
         if (!r) return null;
         r.scrollIntoView({ block: "nearest" });
         const b = r.getBoundingClientRect();
         return { x: b.left + 30, y: b.top + b.height / 2 };`,
        [path.join(ws, file)],
      ),
    );
    assert.ok(row, `no row for ${file}\n${await app.execute("return document.body.innerText;")}`);
    await clickAt(row);
    const shown = await waitFor(
      () =>
        app.execute(
          `const tab = document.querySelector(".lirn-tab[data-active='true']");
           const text = ${pane()}?.querySelector(".ProseMirror, .cm-content");
           return !!tab && tab.textContent.includes(arguments[0]) && !!text && text.textContent.length > 0;`,
          [file.replace(/\.md$/, "")],
        ),
      30000,
    );
    assert.ok(shown, `${file} did not open\n${app.log()}`);
  };
  // Scrolls the note to its foot with the mouse wheel.
  const wheelToFoot = async () => {
    const box = await app.execute(`const b = ${pane()}.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`);
    await app.pointAt(box);
    const atFoot = () => app.execute(`const p = ${pane()}; return p.scrollTop + p.clientHeight >= p.scrollHeight - 1;`);
    for (let i = 0; i < 200 && !(await atFoot()); i++) await app.xdotool(["click", "--repeat", "5", "5"]);
    assert.ok(await atFoot(), "the wheel did not reach the foot of the note");
  };

  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Notes");
    fs.mkdirSync(ws, { recursive: true });
    for (const [name, from] of Object.entries(NOTES)) fs.copyFileSync(new URL(from, packages), path.join(ws, name));
    fs.writeFileSync(path.join(ws, "reading.md"), "# Reading\n\nStart with [[orderedmap]].\n");
    await app.waitForPage();
    await app.execute(
      `const now = Date.now();
       localStorage.setItem("lirn-workspace-library-v1",
         JSON.stringify([{ path: arguments[0], name: "Notes", parent: "~", addedAt: now, lastOpened: now }]));
       localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
       // The changelog opens in the long-note editor.
       localStorage.setItem("lirn.longNoteBlocks", "500");
       // What's New is not what is tried here.
       localStorage.setItem("lirn-last-launched-version", "999.0.0");
       location.reload();`,
      [ws],
    );
    await app.waitForPage();
    const row = await waitFor(() =>
      app.execute(
        `const b = document.querySelector(\`button.lirn-row[title="\${CSS.escape(arguments[0])}"]\`);
         if (!b) return null;
         const r = b.getBoundingClientRect();
         return { x: r.left + 20, y: r.top + r.height / 2 };`,
        [ws],
      ),
    );
    assert.ok(row, await app.execute("return document.body.innerText;"));
    await clickAt(row);
    assert.ok(await waitFor(() => app.execute(`return !!document.querySelector(".lirn-tree-row");`), 20000), app.log());
  });
  after(async () => {
    await app?.close();
  });

  test("opening the backlinks at the foot of a note shows the list", async () => {
    await openNote("orderedmap.md");
    const toggle = `document.querySelector('.editor-area__content[data-active="true"] .backlinks__toggle')`;
    assert.ok(await waitFor(() => app.execute(`return !!${toggle};`), 20000), `no backlinks under the note\n${app.log()}`);
    await wheelToFoot();
    const at = await app.execute(`const b = ${toggle}.getBoundingClientRect(); return { x: b.left + 20, y: b.top + b.height / 2 };`);
    await clickAt(at);
    const seen = await waitFor(
      () =>
        app.execute(
          `const list = document.querySelector('.editor-area__content[data-active="true"] .backlinks__list');
           if (!list || ${toggle}.getAttribute("aria-expanded") !== "true") return null;
           const l = list.getBoundingClientRect();
           const p = ${pane()}.getBoundingClientRect();
           const stats = document.querySelector(".document-stats")?.getBoundingClientRect();
           const bottom = Math.min(p.bottom, stats ? stats.top : Infinity);
           return l.top >= p.top && l.bottom <= bottom ? list.innerText : null;`,
        ),
      5000,
    );
    assert.ok(
      seen?.includes("reading"),
      JSON.stringify(
        await app.execute(
          `const l = document.querySelector(".backlinks__list"); return { list: l && l.getBoundingClientRect().toJSON(), pane: ${pane()}.getBoundingClientRect().toJSON() };`,
        ),
      ),
    );
  });

  // The rich editor and the long-note editor, each typing new lines at the end.
  for (const note of ["rope-sequence.md", "prosemirror-view changes.md"]) {
    test(`typing at the end of ${note} keeps the caret's line above the pane's foot and the word count`, async () => {
      await openNote(note);
      // A click into the first paragraph in view, then to the end of the note.
      const inView = await app.execute(
        `const p = ${pane()}.getBoundingClientRect();
         const line = [...${pane()}.querySelectorAll(".ProseMirror > p, .cm-line")]
           .map((el) => el.getBoundingClientRect())
           .find((b) => b.top > p.top + 40 && b.bottom < p.bottom - 80 && b.width > 40);
         return line ? { x: line.left + 10, y: line.top + line.height / 2 } : null;`,
      );
      assert.ok(inView, "no paragraph in view");
      await clickAt(inView);
      await app.pressKeys("ctrl+End", "Lirn$");
      for (const line of ["Next", "Last one"]) {
        await app.pressKeys("Return", "Lirn$");
        await app.typeText(line, 40);
      }
      // Read once the typing arrived and the editor's scrolling has settled:
      // the caret and the pane stand still across two frames.
      const line = await waitFor(
        () =>
          app.executeAsync(
            `const done = arguments[arguments.length - 1];
             const read = () => {
               if (!${pane()}.innerText.includes("Last one")) return null;
               const r = getSelection().getRangeAt(0);
               const caret = r.getClientRects()[0] ?? r.startContainer.parentElement.getBoundingClientRect();
               return { caret: caret.bottom, pane: ${pane()}.getBoundingClientRect().bottom, scroll: ${pane()}.scrollTop,
                        stats: document.querySelector(".document-stats")?.getBoundingClientRect().top ?? null };
             };
             const first = read();
             requestAnimationFrame(() => requestAnimationFrame(() => {
               const second = read();
               done(first && second && JSON.stringify(first) === JSON.stringify(second) ? second : null);
             }));`,
          ),
        60000,
      );
      assert.ok(line, `the typing did not arrive\n${app.log()}`);
      assert.ok(line.stats !== null, "no word count shown");
      assert.ok(line.caret <= line.stats && line.caret <= line.pane, JSON.stringify(line));
    });
  }

  test("the [[ picker offers a new note by the name it was given, not the one it was created with", async () => {
    await openNote("reading.md");
    await app.pressKeys("ctrl+n", "Lirn$");
    const renaming = await waitFor(
      () => app.execute(`return document.activeElement?.classList.contains("lirn-tree-rename") ? document.activeElement.value : null;`),
      30000,
    );
    assert.equal(renaming, "Untitled");
    await app.typeText("Plans", 40);
    await app.pressKeys("Return", "Lirn$");
    assert.ok(await waitFor(() => fs.existsSync(path.join(ws, "Plans.md")), 30000), String(fs.readdirSync(ws)));
    await openNote("reading.md");
    const end = await app.execute(
      `const p = [...${pane()}.querySelectorAll(".ProseMirror p")].pop().getBoundingClientRect();
       return { x: p.right - 2, y: p.top + p.height / 2 };`,
    );
    await clickAt(end);
    await app.pressKeys("ctrl+End", "Lirn$");
    await app.typeText(" [[", 40);
    const offered = await waitFor(
      () =>
        app.execute(
          `const items = [...document.querySelectorAll(".wikilink-picker__item")].map((i) => i.textContent);
           return items.length ? items : null;`,
        ),
      30000,
    );
    assert.ok(offered, `no picker\n${app.log()}`);
    assert.ok(offered.some((t) => t.includes("Plans")), String(offered));
    assert.ok(!offered.some((t) => t.includes("Untitled")), String(offered));
    await app.pressKeys("Escape", "Lirn$");
  });

});

test("the first folder chooser, cancelled or ended without a folder, gives the window and its button back", async () => {
  const app = await launchDesktop();
  try {
    const folder = path.join(app.home, "home", "Drafts");
    fs.mkdirSync(folder, { recursive: true });
    fs.copyFileSync(new URL("orderedmap-README.md", packages), path.join(folder, "orderedmap.md"));
    await app.waitForPage();
    const button = `[...document.querySelectorAll(".lirn-picker__actions button")].find((b) => b.textContent.trim() === "Add workspace")`;
    // Where the button rests once the first launch's entrance is over.
    let last = null;
    const at = await waitFor(async () => {
      const box = await app.execute(`const b = ${button}; if (!b) return null; const r = b.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
      const still = box && last && box.x === last.x && box.y === last.y;
      last = box;
      return still ? box : null;
    }, 20000);
    assert.ok(at, "no Add workspace button");
    const choosers = async () => (await app.xdotool(["search", "--onlyvisible", "--name", "^Open$"])).split("\n").filter(Boolean);
    // Opens a chooser by `open`, gives it the keys and waits for it to close after `keys`.
    const choose = async (open, keys) => {
      await open();
      const ids = await waitFor(async () => ((await choosers()).length ? choosers() : null), 20000);
      assert.ok(ids, "no chooser opened");
      await app.xdotool(["windowfocus", "--sync", ids[ids.length - 1]]);
      await keys();
      assert.ok(await waitFor(async () => (await choosers()).length === 0, 20000), "the chooser stayed open");
    };
    // The window has its focus back, and the button under the pointer is
    // still drawn as the primary action, not greyed out.
    const givenBack = async () => {
      const bg = await waitFor(
        () => app.execute(`const b = ${button}; return document.hasFocus() && b?.matches(":hover") ? getComputedStyle(b).backgroundColor : null;`),
        20000,
      );
      assert.ok(bg, `the window did not get the focus back: ${await app.execute("return document.hasFocus();")}`);
      assert.ok(!/\/ 0\.|, 0\.\d+\)/.test(bg), `the hovered button looks disabled: ${bg}`);
    };
    const typeInto = (text) => app.xdotool(["type", "--delay", "40", text]);

    await choose(() => app.clickAt(at), () => app.xdotool(["key", "Escape"]));
    await givenBack();
    // Keys reach the window without anyone focusing it again. A path typed
    // with a trailing "/" only moves the chooser into that folder, so Escape
    // and Return end it with no folder chosen.
    await choose(
      () => app.xdotool(["key", "--clearmodifiers", "ctrl+o"]),
      async () => {
        await app.xdotool(["key", "--delay", "40", "ctrl+l"]);
        await typeInto(folder + "/");
        await app.xdotool(["key", "--delay", "40", "Escape", "Return"]);
      },
    );
    await givenBack();
    await choose(
      () => app.clickAt(at),
      async () => {
        await app.xdotool(["key", "--delay", "40", "ctrl+l"]);
        await typeInto(folder);
        await app.xdotool(["key", "Return"]);
      },
    );
    const opened = await waitFor(
      () => app.execute(`return !!document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);`, [path.join(folder, "orderedmap.md")]),
      30000,
    );
    assert.ok(opened, `the chosen folder was not opened: ${await app.execute('return location.href + " " + document.body.innerText;')}`);
  } finally {
    await app.close();
  }
});
