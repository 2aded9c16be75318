// The document inspector in the real program: the count line follows typing,
// the outline lists the note's headings and jumps to one, and the notes
// linking here come from the workspace index.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, waitFor } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("document inspector", () => {
  let app;
  let ws;
  let note;

  const countLine = () => app.execute(`const s = document.querySelector(".document-stats"); return s ? s.getAttribute("aria-label") : null;`);
  const caretToEnd = () =>
    app.execute(
      `const editor = document.querySelector('.editor-area__content[data-active="true"] .ProseMirror');
       const blocks = editor ? editor.querySelectorAll("p") : [];
       const last = blocks[blocks.length - 1];
       if (!last) return false;
       editor.focus();
       const range = document.createRange();
       range.selectNodeContents(last);
       range.collapse(false);
       getSelection().removeAllRanges();
       getSelection().addRange(range);
       return true;`,
    );

  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Notes");
    note = path.join(ws, "note.md");
    fs.mkdirSync(ws, { recursive: true });
    fs.writeFileSync(note, "# One\n\ntext words here\n\n## Two\n\nmore\n");
    fs.writeFileSync(path.join(ws, "linker.md"), "# Linker\n\nRead [[note]] first.\n");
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
    assert.ok(await waitFor(caretToEnd, 15000), `no rich editor\n${app.log()}`);
  });
  after(async () => {
    await app?.close();
  });

  test("the count line shows the note's counts and follows typing", async () => {
    assert.equal(await waitFor(countLine, 5000), "6 words · 28 characters", app.log());
    assert.ok(await caretToEnd());
    assert.equal(await app.typeText(" extra", 20), 0);
    assert.ok(await waitFor(async () => (await countLine()) === "7 words · 34 characters", 5000), `${await countLine()}\n${app.log()}`);
  });

  test("the inspector lists the headings, jumps to one, and shows the linking note", async () => {
    await app.execute(`document.querySelector(".document-inspector__edge").click();`);
    const outline = await waitFor(
      () => app.execute(`return [...document.querySelectorAll(".document-inspector__heading")].map((b) => b.textContent);`),
      3000,
    );
    assert.deepEqual(outline, ["One", "Two"]);
    await app.execute(`[...document.querySelectorAll(".document-inspector__heading")][1].click();`);
    assert.ok(
      await waitFor(() => app.execute(`const a = document.querySelector('.document-inspector__heading[data-active="true"]'); return a && a.textContent === "Two";`), 3000),
    );
    const summary = await waitFor(
      async () => {
        await app.execute(`const e = document.querySelector(".document-inspector__edge"); if (!document.querySelector(".document-inspector__panel")) e.click();`);
        const text = await app.execute(`const s = document.querySelector(".document-inspector__summary"); return s ? s.textContent : "";`);
        return text.includes("1 backlink") ? text : null;
      },
      20000,
    );
    const probe = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const inv = window.__LIRN__.invoke;
       Promise.all([inv("workspace_index_status", {}).catch(String), inv("workspace_index_backlinks", { workspace: arguments[0], path: arguments[1], limit: 10 }).catch(String)])
         .then((r) => done(JSON.stringify(r)));`,
      [ws, note],
    );
    assert.ok(summary, `index: ${probe}\n${app.log().slice(-3000)}`);
    await app.execute(
      `[...document.querySelectorAll(".document-inspector__toggle")].find((b) => b.textContent.includes("Linked from")).click();`,
    );
    // The list shows once the backlinks query for this note has answered.
    const line = await waitFor(() =>
      app.execute(`const t = document.querySelector(".document-inspector__backlinks")?.textContent ?? ""; return t.includes("linker.md") ? t : null;`),
    );
    assert.ok(line?.includes("linker.md") && line.includes("first."), String(line));
  });
});
