// Every note of the fixture corpus opened in the real program, left alone,
// then the program quit: no write reaches any of them and their bytes stay
// exactly as they were. Before that, notes nobody here wrote (CommonMark
// examples, package READMEs) take one real key each, at their end or in
// the middle of their first word, and the file on disk changes by that key.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { clickTreeRow, launchDesktop, waitFor } from "./harness.mjs";

const WEB_FIXTURES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web/test/fixtures");
const FIXTURES = path.join(WEB_FIXTURES, "markdown");

// CommonMark examples by number, as the spec's own reader finds them.
function commonmarkExamples(numbers) {
  const spec = fs.readFileSync(path.join(WEB_FIXTURES, "commonmark/spec.txt"), "utf8");
  const all = [...spec.matchAll(/^`{32} example\n([\s\S]*?)^\.\n[\s\S]*?^`{32}$/gm)].map((m) => m[1].replace(/→/g, "\t"));
  return numbers.map((n) => [`commonmark-${n}.md`, all[n - 1]]);
}

// What `saved` has in place of `text`: the inserted text, or what else changed.
function change(text, saved) {
  let p = 0;
  while (p < text.length && text[p] === saved[p]) p++;
  let s = 0;
  while (s < text.length - p && s < saved.length - p && text[text.length - 1 - s] === saved[saved.length - 1 - s]) s++;
  const gone = text.slice(p, text.length - s);
  const added = saved.slice(p, saved.length - s);
  return gone === "" ? added : `${JSON.stringify(gone)} at ${p} became ${JSON.stringify(added)}`;
}

// The notes the keys go into: closing sequences, setext underlines,
// indented fences, code deeper than its list marker, nested strong, trailing
// blanks, blank quote lines, an HTML block after a paragraph, a note of one
// definition; package READMEs and tables written in other hands.
const TYPED = [
  ...commonmarkExamples([73, 86, 131, 271, 286, 389, 241, 185, 207, 645]),
  ...["is-glob-README.md", "jsesc-README.md", "browserslist-README.md"].map((n) => [
    n,
    fs.readFileSync(path.join(WEB_FIXTURES, "real", n), "utf8"),
  ]),
  ...["table-compact.md", "table-fills-column.md"].map((n) => [n, fs.readFileSync(path.join(WEB_FIXTURES, "fidelity", n), "utf8")]),
];

describe("the fixture corpus in the desktop", () => {
  let app;
  let ws;
  const files = [];
  const names = fs.readdirSync(FIXTURES).filter((f) => f.endsWith(".md")).sort();
  const snapshot = () =>
    Object.fromEntries(
      names.map((n) => {
        const file = path.join(ws, n);
        return [n, { bytes: fs.readFileSync(file).toString("base64"), mtimeMs: fs.statSync(file).mtimeMs }];
      }),
    );
  let original;

  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Fixtures");
    fs.mkdirSync(ws, { recursive: true });
    for (const n of names) fs.copyFileSync(path.join(FIXTURES, n), path.join(ws, n));
    for (const [name, text] of TYPED)
      for (const where of ["end", "word"]) {
        const file = path.join(ws, `${where}-${name}`);
        fs.writeFileSync(file, text);
        files.push([file, where, text]);
      }
    original = snapshot();
    await app.waitForPage();
    await app.execute(
      `const now = Date.now();
       localStorage.setItem("lirn-workspace-library-v1",
         JSON.stringify([{ path: arguments[0], name: "Fixtures", parent: "~", addedAt: now, lastOpened: now }]));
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
  });
  after(async () => {
    await app?.close();
  });

  // Opens `file`'s note and waits until its editor shows and has settled.
  const openNote = async (file) => {
    const shown = await waitFor(async () => {
      if (!(await clickTreeRow(app, file))) return false;
      return app.execute(
        `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
         return r?.dataset.active === "true" && !!document.querySelector('.editor-area__content[data-active="true"] .ProseMirror');`,
        [file],
      );
    });
    assert.ok(shown, `${file} did not open\n${app.log()}`);
    // Two animation frames: the caret restore and focus after opening ran.
    await app.executeAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  };
  // The middle of the first word of the editor's text, on screen.
  const firstWordMiddle = () =>
    app.execute(`
      const root = document.querySelector('.editor-area__content[data-active="true"] .ProseMirror');
      const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      for (let t = walk.nextNode(); t; t = walk.nextNode()) {
        const m = /[\\p{L}\\p{N}]{2,}/u.exec(t.textContent);
        if (!m) continue;
        const at = m.index + Math.floor(m[0].length / 2);
        const range = document.createRange();
        range.setStart(t, at);
        range.setEnd(t, at + 1);
        const r = range.getBoundingClientRect();
        return { x: r.left + 1, y: r.top + r.height / 2 };
      }
      return null;`);
  const diskChange = async (file, before) => {
    assert.ok(await waitFor(() => fs.readFileSync(file, "utf8") !== before), `${file} was not saved\n${app.log()}`);
    await app.settleSaves();
    return change(before, fs.readFileSync(file, "utf8"));
  };

  test("a real key at a note's end or in its first word changes the file by that key alone", async () => {
    const wrong = [];
    for (const [file, where, text] of files) {
      await openNote(file);
      if (where === "end") {
        assert.equal(await app.pressKeys("ctrl+End", "Lirn$"), 0);
      } else {
        const at = await firstWordMiddle();
        if (!at) continue;
        await app.clickAt(at);
      }
      assert.equal(await app.typeText("x", 40), 0);
      const got = await diskChange(file, text);
      // At the end, the key may start a block of its own.
      const ok = where === "end" ? /^(\r?\n)*x(\r?\n)*$/.test(got) : got === "x";
      if (!ok) wrong.push(`${path.basename(file)}: ${got}`);
    }
    assert.deepEqual(wrong, []);
  });

  test("opening every fixture, waiting and quitting writes nothing", async () => {
    for (const n of names) {
      const file = path.join(ws, n);
      const shown = await waitFor(async () => {
        const state = await app.execute(
          `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
           if (!r || r.dataset.active !== "true") return "click";
           const e = document.querySelector('.editor-area__content[data-active="true"] .ProseMirror');
           return !!e && e.textContent.length > 0;`,
          [file],
        );
        if (state === "click") await clickTreeRow(app, file);
        return state === true;
      }, 15000);
      assert.ok(shown, `${n} did not open\n${app.log()}`);
      await app.settleSaves();
    }
    // Whatever the program would write has been written by now.
    await app.settleSaves();
    assert.deepEqual(snapshot(), original);
    app.execute(`window.__LIRN__.invoke("plugin:window|close").catch(() => {});`).catch(() => {});
    assert.ok(await waitFor(() => !app.running(), 10000), app.log());
    assert.deepEqual(snapshot(), original);
  });
});
