// Following links between notes in the real program: a Ctrl+click on a
// relative link opens the other note in a tab, a link to a missing note
// shows the banner, a plain click opens the link editor, and a Ctrl+click on
// a wikilink to no note creates that note and opens it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, waitFor } from "./harness.mjs";

const INDEX = "# Index\n\nSee [the other](<sub/other note.md>) and [a lost one](gone.md).\n\nMake [[New Note]] here.\n";

describe("links between notes", () => {
  let app;
  let ws;
  let index;
  let other;

  // A press and click on the active note's link with that text, as the
  // pointer would send them.
  const clickLink = (text, ctrl) =>
    app.execute(
      `const pane = document.querySelector('.editor-area__content[data-active="true"]');
       const a = pane && [...pane.querySelectorAll(".ProseMirror a")].find((x) => x.textContent === arguments[0]);
       if (!a) return false;
       const box = a.getBoundingClientRect();
       const at = { bubbles: true, cancelable: true, button: 0, ctrlKey: arguments[1], clientX: box.left + 2, clientY: box.top + 2 };
       a.dispatchEvent(new MouseEvent("mousedown", at));
       a.dispatchEvent(new MouseEvent("mouseup", at));
       a.dispatchEvent(new MouseEvent("click", at));
       return true;`,
      [text, ctrl],
    );
  const tabs = () => app.execute(`return [...document.querySelectorAll(".lirn-tab")].map((t) => t.textContent);`);
  const activeText = () =>
    app.execute(`const e = document.querySelector('.editor-area__content[data-active="true"] .ProseMirror'); return e ? e.innerText : null;`);
  const banner = () => app.execute(`const b = document.querySelector(".lirn-banner"); return b ? b.innerText : null;`);

  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Notes");
    index = path.join(ws, "index.md");
    other = path.join(ws, "sub", "other note.md");
    fs.mkdirSync(path.dirname(other), { recursive: true });
    fs.writeFileSync(index, INDEX);
    fs.writeFileSync(other, "# Other\n\nThe other note.\n");
    fs.mkdirSync(path.join(ws, "img"));
    fs.copyFileSync(new URL("../../web/public/lirn-icon.png", import.meta.url), path.join(ws, "img", "pic.png"));
    fs.writeFileSync(path.join(ws, "pictures.md"), "# Pictures\n\n![pic](img/pic.png)\n");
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
        [index],
      ),
    );
    assert.ok(opened, app.log());
    assert.ok(await waitFor(async () => (await activeText())?.includes("See the other"), 15000), `no rich editor\n${app.log()}`);
  });
  after(async () => {
    await app?.close();
  });

  test("Ctrl+click on a relative link opens that note in a tab", async () => {
    assert.ok(await clickLink("the other", true));
    assert.ok(await waitFor(async () => (await activeText())?.includes("The other note."), 10000), `${await tabs()}\n${app.log()}`);
    const names = await tabs();
    assert.equal(names.length, 2, String(names));
    assert.ok(names.some((n) => n.includes("other note")), String(names));
    // The click that ends the press is not taken for a second opening or an edit.
    assert.equal(await app.execute(`return document.querySelector(".link-editor:not([data-closing])") !== null;`), false);
  });

  test("a link to a missing note shows the banner and opens nothing", async () => {
    const back = await app.execute(
      `const t = [...document.querySelectorAll(".lirn-tab")].find((x) => x.textContent.includes("index"));
       if (!t) return false;
       t.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 }));
       t.click();
       return true;`,
    );
    assert.ok(back);
    assert.ok(await waitFor(async () => (await activeText())?.includes("a lost one"), 5000), await activeText());
    assert.ok(await clickLink("a lost one", true));
    const shown = await waitFor(async () => (await banner())?.includes("Linked file not found"), 5000);
    assert.ok(shown, `${await banner()}\n${app.log()}`);
    assert.ok((await banner()).includes("gone.md"));
    assert.equal((await tabs()).length, 2);
    assert.equal(fs.existsSync(path.join(ws, "gone.md")), false);
  });

  test("a plain click opens the link editor for that link", async () => {
    assert.ok(await clickLink("the other", false));
    const dialog = await waitFor(
      () =>
        app.execute(
          `const d = document.querySelector('.link-editor[aria-label="Edit link"]:not([data-closing])');
           return d ? [...d.querySelectorAll("input")].map((i) => i.value) : null;`,
        ),
      5000,
    );
    assert.deepEqual(dialog, ["the other", "sub/other note.md"]);
    await app.execute(`document.querySelector(".link-editor").dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));`);
    assert.ok(await waitFor(() => app.execute(`return document.querySelector(".link-editor") === null;`), 3000));
    await app.settleSaves();
    assert.equal(fs.readFileSync(index, "utf8"), INDEX);
  });

  test("Ctrl+click on a wikilink to no note creates it beside this one and opens it", async () => {
    const pressed = await app.execute(
      `const pane = document.querySelector('.editor-area__content[data-active="true"]');
       const p = pane && [...pane.querySelectorAll(".ProseMirror p")].find((x) => x.textContent.includes("[[New Note]]"));
       if (!p) return false;
       const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
       let node;
       while ((node = walker.nextNode()) && !node.data.includes("New Note")) {}
       if (!node) return false;
       const range = document.createRange();
       const at = node.data.indexOf("New Note") + 2;
       range.setStart(node, at);
       range.setEnd(node, at + 1);
       const box = range.getBoundingClientRect();
       const init = { bubbles: true, cancelable: true, button: 0, ctrlKey: true, clientX: box.left + 1, clientY: box.top + box.height / 2 };
       p.dispatchEvent(new MouseEvent("mousedown", init));
       p.dispatchEvent(new MouseEvent("mouseup", init));
       p.dispatchEvent(new MouseEvent("click", init));
       return true;`,
    );
    assert.ok(pressed, String(await app.execute(`return document.body.innerText;`)));
    const created = path.join(ws, "New Note.md");
    assert.ok(await waitFor(() => fs.existsSync(created), 5000), `${fs.readdirSync(ws)}\n${app.log()}`);
    assert.equal(fs.readFileSync(created, "utf8"), "");
    assert.ok(await waitFor(async () => (await tabs()).some((n) => n.includes("New Note")), 5000), String(await tabs()));
  });

  test("a local image of the workspace loads through the asset scheme", async () => {
    const picture = path.join(ws, "pictures.md");
    const opened = await app.execute(
      `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
       if (!r) return false;
       r.click();
       return true;`,
      [picture],
    );
    assert.ok(opened, app.log());
    const shown = await waitFor(
      () =>
        app.execute(
          `const img = document.querySelector('.editor-area__content[data-active="true"] .lirn-image img');
           return img && img.complete && img.naturalWidth > 0 ? img.getAttribute("src") : null;`,
        ),
      10000,
    );
    assert.ok(shown, `${await app.execute("return document.body.innerText;")}\n${app.log()}`);
    assert.match(shown, /^asset:\/\/localhost\/.*\/img\/pic\.png$/);
  });

  test("an image file dropped on the note from outside is copied into assets and linked", async () => {
    const outside = path.join(app.home, "home", "Downloads", "Drop Me.png");
    fs.mkdirSync(path.dirname(outside), { recursive: true });
    fs.copyFileSync(new URL("../../web/public/lirn-icon.png", import.meta.url), outside);
    // A drop under an open dialog is refused: What's New may be up.
    await app.execute(
      `const d = document.querySelector(".whats-new");
       if (d) [...d.querySelectorAll("button")].find((b) => b.textContent === "Close")?.click();`,
    );
    assert.ok(await waitFor(() => app.execute(`return !document.querySelector(".whats-new");`), 3000));
    const at = await app.execute(
      `const h = document.querySelector('.editor-area__content[data-active="true"] .ProseMirror h1');
       if (!h) return null;
       const box = h.getBoundingClientRect();
       return { x: Math.round((box.right - 2) * devicePixelRatio), y: Math.round((box.top + box.height / 2) * devicePixelRatio) };`,
    );
    assert.ok(at, await app.execute("return document.body.innerText;"));
    const drag = (payload) => app.invoke("plugin:event|emit_to", { target: "main", event: "lirn://drag-drop", payload });
    await drag({ type: "enter", paths: [outside], position: at });
    await drag({ type: "drop", paths: [outside], position: at });
    const copied = path.join(ws, "assets", "drop-me.png");
    const seen = async () =>
      JSON.stringify(
        await app.execute(
          `const a = arguments[0]; const hit = document.elementFromPoint(a.x / devicePixelRatio, a.y / devicePixelRatio);
           return { banner: document.querySelector(".lirn-banner")?.innerText ?? null, hit: hit && hit.outerHTML.slice(0, 80), dpr: devicePixelRatio };`,
          [at],
        ),
      );
    assert.ok(await waitFor(() => fs.existsSync(copied), 5000), `${fs.readdirSync(ws)} ${await seen()}`);
    assert.deepEqual(fs.readFileSync(copied), fs.readFileSync(outside));
    const picture = path.join(ws, "pictures.md");
    const saved = await waitFor(() => fs.readFileSync(picture, "utf8").includes("![drop-me](./assets/drop-me.png)"), 10000);
    assert.ok(saved, fs.readFileSync(picture, "utf8"));
  });
});
