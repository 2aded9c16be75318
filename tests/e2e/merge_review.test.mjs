// An agent writes the open note through the real Agent Bridge (a PUT with the
// version it read) while the user types: a change elsewhere merges at once,
// a change of the same paragraph opens the review, quitting keeps both
// versions between markers, and the next launch resumes the review.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { fetchLocal, launchDesktop, makeHome, waitFor } from "./harness.mjs";

const paragraphs = (f) => "# Note\n\n" + Array.from({ length: 8 }, (_, i) => f(i + 1)).join("\n\n") + "\n";
const plain = (i) => `Paragraph ${i} of the note.`;

// The same walk in both editors: the rich one, and the long-note one (its
// threshold lowered so this note counts as long).
for (const long of [false, true])
describe(`merging an agent's write into the open note (${long ? "long-note" : "rich"} editor)`, () => {
  const home = makeHome();
  const dataDir = path.join(home, "data", "co.corvath.lirn");
  const ws = path.join(home, "home", "Notes");
  const note = path.join(ws, "note.md");
  let app;
  let token;

  const editorText = () =>
    long
      ? app.execute(`const v = window.__lirnLongNote; return v ? v.state.doc.toString() : null;`)
      : app.execute(`const e = document.querySelector('.editor-area__content[data-active="true"] .ProseMirror'); return e ? e.innerText : null;`);
  const banner = () => app.execute(`const b = document.querySelector(".failure-banner"); return b ? b.textContent : null;`);
  const clickBanner = (label) =>
    app.execute(
      `const b = [...document.querySelectorAll(".failure-banner button")].find((x) => x.textContent === arguments[0]);
       if (!b) return false;
       b.click();
       return true;`,
      [label],
    );
  // The caret at the end of the n-th paragraph, in the focused editor: gives
  // the paragraph's text, or null while the editor has not taken it.
  const caretInto = (n) =>
    long ? app.execute(
      `const v = window.__lirnLongNote;
       if (!v) return null;
       let seen = -1;
       for (let i = 1; i <= v.state.doc.lines; i++) {
         const line = v.state.doc.line(i);
         if (line.text.trim() !== "" && ++seen === arguments[0]) {
           v.focus();
           v.dispatch({ selection: { anchor: line.to } });
           return v.hasFocus && v.state.selection.main.head === line.to ? line.text : null;
         }
       }
       return null;`,
      [n],
    ) : app.execute(
      `const editor = document.querySelector('.editor-area__content[data-active="true"] .ProseMirror');
       const p = editor && editor.querySelectorAll("p")[arguments[0] - 1];
       if (!p) return null;
       editor.focus();
       const range = document.createRange();
       range.selectNodeContents(p);
       range.collapse(false);
       getSelection().removeAllRanges();
       getSelection().addRange(range);
       const sel = getSelection();
       const at = sel.rangeCount === 1 && sel.isCollapsed && p.contains(sel.anchorNode) && sel.getRangeAt(0).compareBoundaryPoints(Range.END_TO_END, range) === 0;
       return document.activeElement === editor && at ? p.textContent : null;`,
      [n],
    );
  // Two animation frames: the editor's caret restore and focus after opening
  // (which may move the caret) have run by then.
  const framesPassed = () =>
    app.executeAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  const openNote = async () => {
    const opened = await waitFor(() =>
      app.execute(
        `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
         if (!r) return false;
         r.click();
         return true;`,
        [note],
      ),
    15000);
    assert.ok(opened, app.log());
    const ready = () =>
      long
        ? app.execute(`return !!window.__lirnLongNote;`)
        : app.execute(`return !!document.querySelector('.editor-area__content[data-active="true"] .ProseMirror p');`);
    const diag = () =>
      app.execute(`return JSON.stringify({ blocks: localStorage.getItem("lirn.longNoteBlocks"), rich: !!document.querySelector(".ProseMirror"), cm: !!document.querySelector(".cm-content") });`);
    assert.ok(await waitFor(ready, 15000), `no editor ${await diag()}\n${app.log()}`);
  };
  // The agent's write, based on the version it reads first.
  // A write refused as stale (the editor saved in between) is read and made
  // again, as an agent does.
  const agentWrites = async (edit) => {
    for (let tries = 1; ; tries++) {
      const read = await fetchLocal(9898, "GET", `/api/docs/${token}`);
      assert.equal(read.status, 200, read.text);
      const doc = JSON.parse(read.text);
      const put = await fetchLocal(9898, "PUT", `/api/docs/${token}`, { content: edit(doc.content), expectedHash: doc.hash, expectedMtime: doc.mtime });
      if (put.status === 409 && tries < 5) continue;
      assert.equal(put.status, 200, put.text);
      return;
    }
  };
  // The n-th paragraph's text as the editor holds it.
  const paragraphText = (n) =>
    long
      ? app.execute(
          `const v = window.__lirnLongNote;
           const lines = v ? v.state.doc.toString().split("\\n").filter((l) => l.trim() !== "") : [];
           return lines[arguments[0]] ?? null;`,
          [n],
        )
      : app.execute(
          `const p = document.querySelectorAll('.editor-area__content[data-active="true"] .ProseMirror p')[arguments[0] - 1];
           return p ? p.textContent : null;`,
          [n],
        );
  // The agent writes as soon as the first typed key reached the editor: the
  // editor saves only after a pause in the typing, so none of it is saved
  // yet, and the rest of the keys are still coming. Gives a function that waits
  // for the typing to end.
  const typeWhileAgentWrites = async (n, text, edit) => {
    await framesPassed();
    const paragraph = await waitFor(() => caretInto(n));
    assert.ok(paragraph, `no caret in paragraph ${n}`);
    const typing = app.typeText(text, 80);
    assert.ok(await waitFor(async () => (await paragraphText(n))?.startsWith(paragraph + text[0]), 15000), await editorText());
    await agentWrites(edit);
    return async () => {
      assert.equal(await typing, 0);
      assert.ok(await waitFor(async () => (await editorText())?.includes(paragraph + text), 15000), await editorText());
    };
  };

  before(async () => {
    fs.mkdirSync(dataDir, { recursive: true });
    fs.writeFileSync(
      path.join(dataDir, "agent_bridge.json"),
      JSON.stringify({ version: 1, enabled: true, startAtLogin: false, backgroundHelperMigrated: true, onboardingSeen: false }),
    );
    fs.mkdirSync(ws, { recursive: true });
    fs.writeFileSync(note, paragraphs(plain));
    app = await launchDesktop({ home });
    await app.waitForPage();
    await app.execute(
      `const now = Date.now();
       localStorage.setItem("lirn-workspace-library-v1",
         JSON.stringify([{ path: arguments[0], name: "Notes", parent: "~", addedAt: now, lastOpened: now }]));
       localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
       if (arguments[1]) localStorage.setItem("lirn.longNoteBlocks", "3");
       location.reload();`,
      [ws, long],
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
    await openNote();
    const discovery = path.join(dataDir, "browser_bridge.json");
    const record = await waitFor(() => fs.existsSync(discovery) && JSON.parse(fs.readFileSync(discovery, "utf8")), 15000);
    assert.ok(record, app.log());
    const registered = await fetchLocal(9898, "POST", "/api/register", { registrationSecret: record.registrationSecret, path: note });
    assert.equal(registered.status, 200, registered.text);
    token = new URL(JSON.parse(registered.text).url).pathname.split("/").pop();
  });
  after(async () => {
    await app?.close();
  });

  test("the agent changes paragraph 3 while the user types in paragraph 7: both are kept", async () => {
    const typed = await typeWhileAgentWrites(7, " Mine, typed slowly", (text) => text.replace(plain(3), "Paragraph 3, rewritten by the agent."));
    assert.ok(
      await waitFor(async () => (await banner())?.includes("A new version came in while you were writing. Both are kept."), 10000),
      `${await banner()}\n${app.log()}`,
    );
    // (the notice goes after a few seconds: Show changes is pressed at once,
    // while the keys may still be coming)
    if (long) assert.ok(await clickBanner("Show changes"));
    await typed();
    const want = paragraphs((i) => (i === 3 ? "Paragraph 3, rewritten by the agent." : i === 7 ? `${plain(7)} Mine, typed slowly` : plain(i)));
    assert.ok(await waitFor(() => fs.readFileSync(note, "utf8") === want, 4000), JSON.stringify(fs.readFileSync(note, "utf8")));
    if (!long) return;

    // Show changes marks the agent's paragraph; its card puts the old text
    // back, and Ctrl+Z brings the agent's text again.
    assert.ok(await waitFor(async () => (await banner())?.includes("The new version changed one paragraph."), 5000), `${await banner()}`);
    const marked = () => app.execute(`return [...document.querySelectorAll(".long-note .lirn-change")].map((l) => l.textContent).join("|");`);
    assert.equal(await waitFor(marked, 5000), "Paragraph 3, rewritten by the agent.");
    await app.execute(`document.querySelector(".long-note .lirn-change").click();`);
    const before = () =>
      app.execute(
        `const b = document.querySelector(".conflict-card[data-kind='change'] [data-side='left']");
         if (!b) return false;
         b.click();
         return true;`,
      );
    assert.ok(await waitFor(before, 5000), await app.execute(`return document.body.innerText;`));
    const putBack = paragraphs((i) => (i === 7 ? `${plain(7)} Mine, typed slowly` : plain(i)));
    assert.ok(await waitFor(() => fs.readFileSync(note, "utf8") === putBack, 4000), JSON.stringify(fs.readFileSync(note, "utf8")));
    assert.ok(await waitFor(async () => (await banner()) === null, 4000), `${await banner()}`);
    assert.ok(await waitFor(() => caretInto(7)));
    assert.equal(await app.pressKeys("ctrl+z", "Lirn$"), 0);
    assert.ok(await waitFor(() => fs.readFileSync(note, "utf8") === want, 4000), JSON.stringify(fs.readFileSync(note, "utf8")));
  });

  test("the agent changes the paragraph being typed: the review opens; quitting keeps both versions between markers", async () => {
    // The agent rewrites the whole line, whatever of the typing it read.
    const typed = await typeWhileAgentWrites(7, " Sec", (text) => text.replace(/^Paragraph 7 of the note\. Mine, typed slowly.*$/m, "Paragraph 7, the agent's version."));
    await typed();
    assert.ok(await waitFor(async () => (await banner())?.includes("One paragraph changed while you were writing."), 10000), `${await banner()}\n${app.log()}`);
    // Keys typed once the review is open go on the paragraph under review.
    assert.equal(await app.typeText("ond", 80), 0);
    assert.ok(await waitFor(async () => (await editorText())?.includes(`${plain(7)} Mine, typed slowly Second`), 15000), await editorText());
    app.execute(`window.__LIRN__.invoke("plugin:window|close").catch(() => {});`).catch(() => {});
    assert.ok(await waitFor(() => !app.running(), 10000), app.log());
    await app.close();
    const kept = fs.readFileSync(note, "utf8");
    assert.equal(
      kept,
      "# Note\n\n" +
        [
          plain(1),
          plain(2),
          "Paragraph 3, rewritten by the agent.",
          plain(4),
          plain(5),
          plain(6),
          "<!-- lirn:undecided yours: two versions of this part, not chosen yet. Yours first, then the new one. -->",
          `${plain(7)} Mine, typed slowly Second`,
          "<!-- lirn:undecided new -->",
          "Paragraph 7, the agent's version.",
          "<!-- lirn:undecided end -->",
          plain(8),
        ].join("\n\n") +
        "\n",
    );
  });

  test("the next launch resumes the review; Keep all mine leaves no markers", async () => {
    app = null;
    app = await launchDesktop({ home });
    await app.waitForPage();
    if (long) {
      // the lowered threshold is the test's, not kept over a launch
      await app.execute(`localStorage.setItem("lirn.longNoteBlocks", "3"); location.reload();`);
      await app.waitForPage();
    }
    await openNote();
    assert.ok(await waitFor(async () => (await banner())?.includes("One paragraph changed while you were writing."), 8000), `${await banner()}\n${app.log()}`);
    const text = await editorText();
    assert.ok(text.includes(`${plain(7)} Mine, typed slowly Second`) && !text.includes("agent's version") && !text.includes("lirn:undecided"), text);
    assert.ok(await clickBanner("Keep all mine"));
    const want = paragraphs((i) => (i === 3 ? "Paragraph 3, rewritten by the agent." : i === 7 ? `${plain(7)} Mine, typed slowly Second` : plain(i)));
    assert.ok(await waitFor(() => fs.readFileSync(note, "utf8") === want, 4000), JSON.stringify(fs.readFileSync(note, "utf8")));
    // The review is over once its last notice has gone.
    assert.ok(await waitFor(async () => (await banner()) === null), `${await banner()}`);
  });

  test("the shell rewrites the file around the paragraph just typed in: the next key goes after what was typed", async () => {
    const before = fs.readFileSync(note, "utf8");
    assert.equal(await waitFor(() => caretInto(5)), plain(5));
    assert.equal(await app.typeText(" MINE", 40), 0);
    assert.ok(await waitFor(() => fs.readFileSync(note, "utf8").includes(`${plain(5)} MINE\n`), 10000), fs.readFileSync(note, "utf8"));
    // The paragraph's first sentence shorter, and a paragraph after it changed too.
    const shell = (t) => t.replace(`${plain(5)} MINE`, "Five. MINE").replace(plain(8), "Eight, from the shell.");
    fs.writeFileSync(note, shell(fs.readFileSync(note, "utf8")));
    assert.ok(await waitFor(async () => (await editorText())?.includes("Eight, from the shell."), 15000), await editorText());
    assert.equal(await app.typeText("Q", 40), 0);
    const want = shell(before.replace(plain(5), `${plain(5)} MINE`)).replace("Five. MINE", "Five. MINEQ");
    assert.ok(await waitFor(() => fs.readFileSync(note, "utf8") === want, 10000), JSON.stringify(fs.readFileSync(note, "utf8")));
  });
});
