// Real keys typed into the open note while an agent loops GET then PUT
// (with the version it read) through the real Agent Bridge: every write the
// bridge accepted is in the note at the end, and none vanished from the
// disk in between. The desktop's saves carry the version they were based on,
// so a save never lands over an agent's write it has not seen.
// LIRN_E2E_AGENT_ROUNDS sets the number of rounds (default 3).
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { clickTreeRow, fetchLocal, launchDesktop, makeHome, openWorkspace, waitFor } from "./harness.mjs";

const ROUNDS = Number(process.env.LIRN_E2E_AGENT_ROUNDS || 3);

const plain = (i) => `Paragraph ${i} of the note.`;
const start = "# Note\n\n" + Array.from({ length: 6 }, (_, i) => plain(i + 1)).join("\n\n") + "\n";

describe("an agent writes through the bridge while the user types", () => {
  const home = makeHome();
  const dataDir = path.join(home, "data", "co.corvath.lirn");
  const ws = path.join(home, "home", "Notes");
  const note = path.join(ws, "note.md");
  let app;
  let token;

  const banner = () => app.execute(`const b = document.querySelector(".failure-banner"); return b ? b.textContent : null;`);
  const editorText = () =>
    app.execute(`const e = document.querySelector('.editor-area__content[data-active="true"] .ProseMirror'); return e ? e.innerText : null;`);
  // The caret at the end of the first paragraph; its text, or null until the
  // editor has it.
  const caretInFirst = () =>
    app.execute(
      `const editor = document.querySelector('.editor-area__content[data-active="true"] .ProseMirror');
       const p = editor && editor.querySelector("p");
       if (!p) return null;
       editor.focus();
       const range = document.createRange();
       range.selectNodeContents(p);
       range.collapse(false);
       getSelection().removeAllRanges();
       getSelection().addRange(range);
       const sel = getSelection();
       return document.activeElement === editor && sel.rangeCount === 1 && p.contains(sel.anchorNode) ? p.textContent : null;`,
    );

  before(async () => {
    fs.mkdirSync(dataDir, { recursive: true });
    fs.writeFileSync(
      path.join(dataDir, "agent_bridge.json"),
      JSON.stringify({ version: 1, enabled: true, startAtLogin: false, backgroundHelperMigrated: true, onboardingSeen: false }),
    );
    fs.mkdirSync(ws, { recursive: true });
    fs.writeFileSync(note, start);
    app = await launchDesktop({ home });
    await openWorkspace(app, ws, "Notes");
    const opened = await waitFor(() => clickTreeRow(app, note), 60000);
    assert.ok(opened, `${await app.execute("return document.body.innerText;")}\n${app.log()}`);
    assert.ok(await waitFor(() => app.execute(`return !!document.querySelector('.editor-area__content[data-active="true"] .ProseMirror p');`), 30000));
    const discovery = path.join(dataDir, "browser_bridge.json");
    const record = await waitFor(() => fs.existsSync(discovery) && JSON.parse(fs.readFileSync(discovery, "utf8")), 30000);
    assert.ok(record, app.log());
    const registered = await fetchLocal(9898, "POST", "/api/register", { registrationSecret: record.registrationSecret, path: note });
    assert.equal(registered.status, 200, registered.text);
    token = new URL(JSON.parse(registered.text).url).pathname.split("/").pop();
  });
  after(async () => {
    await app?.close();
  });

  test(`${ROUNDS} rounds: no accepted agent write is lost or vanishes`, async () => {
    const accepted = []; // markers the bridge answered 200 for, in order
    let vanished = 0;
    const vanishedMarkers = new Set();
    let refused = 0;
    let typedAll = "";
    const unsaved = [];
    let keysLost = 0;
    // A marker once read on disk is in every later read of the note.
    let watching = true;
    const watcher = (async () => {
      const seen = new Set();
      while (watching) {
        let text = null;
        try {
          text = fs.readFileSync(note, "utf8");
        } catch {
          // read again
        }
        if (text !== null) {
          const now = new Set(text.match(/^agent r\d+ n\d+$/gm) ?? []);
          for (const m of seen)
            if (!now.has(m) && !vanishedMarkers.has(m)) {
              vanished++;
              vanishedMarkers.add(m);
            }
          for (const m of now) seen.add(m);
        }
        await new Promise((r) => setTimeout(r, 5));
      }
    })();

    for (let round = 1; round <= ROUNDS; round++) {
      const paragraph = await waitFor(caretInFirst, 15000);
      assert.ok(paragraph, `round ${round}: no caret in the first paragraph`);
      const typed = ` r${round} typed here`;
      typedAll = paragraph + typed;
      const typing = app.typeText(typed, 60);
      let done = false;
      void typing.then(() => (done = true));
      // The agent writes while the keys come and for a moment after, when
      // the editor's save of them runs.
      const until = () => done && Date.now() > doneAt + 1500;
      let doneAt = Infinity;
      void typing.then(() => (doneAt = Date.now()));
      for (let i = 1; !until(); i++) {
        const read = await fetchLocal(9898, "GET", `/api/docs/${token}`);
        assert.equal(read.status, 200, read.text);
        const doc = JSON.parse(read.text);
        const marker = `agent r${round} n${i}`;
        const put = await fetchLocal(9898, "PUT", `/api/docs/${token}`, {
          content: doc.content.replace(/\s*$/, "") + `\n\n${marker}\n`,
          expectedHash: doc.hash,
          expectedMtime: doc.mtime,
        });
        if (put.status === 200) accepted.push(marker);
        else if (put.status === 409) refused++;
        else assert.fail(`${put.status} ${put.text}`);
      }
      assert.equal(await typing, 0);
      // Every accepted write ends up in the note.
      const holdsAll = () => {
        const text = fs.readFileSync(note, "utf8");
        return accepted.every((m) => text.includes(m));
      };
      assert.ok(
        await waitFor(holdsAll, 30000),
        `round ${round}: ${JSON.stringify(fs.readFileSync(note, "utf8"))}\nbanner: ${await banner()}\n${app.log()}`,
      );
      // And what the editor holds of the typing is saved (seen apart: it is
      // the editor's part, not the agent's).
      const first = async () => (await editorText())?.split("\n").find((l) => l.startsWith("Paragraph 1")) ?? "";
      const saved = await waitFor(async () => fs.readFileSync(note, "utf8").includes(await first()), 30000);
      if (!saved) unsaved.push(`round ${round}: editor "${await first()}", banner ${await banner()}`);
      if (!(await first()).includes(typedAll)) keysLost++;
      // A long run by hand can be followed as it goes.
      if (process.env.LIRN_E2E_AGENT_LOG) {
        const text = fs.readFileSync(note, "utf8");
        const lost = accepted.filter((m) => !text.includes(m)).length;
        fs.appendFileSync(
          process.env.LIRN_E2E_AGENT_LOG,
          `round ${round}: accepted ${accepted.length}, refused ${refused}, missing ${lost}, vanished ${vanished}, keys lost ${keysLost}, unsaved ${unsaved.length}\n`,
        );
      }
    }
    watching = false;
    await watcher;
    const final = fs.readFileSync(note, "utf8");
    const missing = accepted.filter((m) => !final.includes(m));
    console.log(
      `[lirn] ${ROUNDS} rounds: ${accepted.length} agent PUTs accepted, ${refused} refused as stale, ` +
        `${missing.length} missing at the end, ${vanished} vanished in between; ` +
        `rounds whose typing did not all reach the editor: ${keysLost}, not saved within 30 s: ${unsaved.length}`,
    );
    assert.deepEqual(missing, []);
    assert.equal(vanished, 0, [...vanishedMarkers].join(", "));
    assert.deepEqual(unsaved, []);
  });
});
