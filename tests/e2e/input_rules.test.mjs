// Every input rule of both editors typed as a user types it: real key presses
// (xdotool, 40 ms a key) into the real program, while every core is busy
// (the test adds busy loops where the machine has idle cores). Each rule starts a new block after a line of its own;
// every key must land in that block, on screen and on disk.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, openWorkspace, waitFor } from "./harness.mjs";

const KEY_MS = 40;
// Keys queue up behind a loaded machine: a case is done when its text shows.
const SHOWN_MS = 60000;

// One rule each: the keys after a Return at the end of "Line k.", what the
// new block shows, and the Markdown written between "Line k." and the next
// line. Keys are typed text, or { key } for a key press.
const RICH = [
  { keys: ["- quick item"], screen: [["ul:has(.label.bullet)", "quick item"]], disk: "- quick item" },
  { keys: ["* star fast"], screen: [["ul:has(.label.bullet)", "star fast"]], disk: "- star fast" },
  { keys: ["+ plus item"], screen: [["ul:has(.label.bullet)", "plus item"]], disk: "- plus item" },
  { keys: ["1. quick ordered"], screen: [["ol", "quick ordered"]], disk: "1. quick ordered" },
  { keys: ["- [ ] fast task"], screen: [["ul:has(.label.unchecked)", "fast task"]], disk: "- [ ] fast task" },
  { keys: ["[ ] bare task"], screen: [["ul:has(.label.unchecked)", "bare task"]], disk: "- [ ] bare task" },
  { keys: ["[x] done task"], screen: [["ul:has(.label.checked)", "done task"]], disk: "- [x] done task" },
  { keys: ["> quick quote"], screen: [["blockquote", "quick quote"]], disk: "> quick quote" },
  { keys: ["## quick h2"], screen: [["h2", "quick h2"]], disk: "## quick h2" },
  { keys: ["###### small h6"], screen: [["h6", "small h6"]], disk: "###### small h6" },
  { keys: ["```js let x"], screen: [["pre", "let x"]], disk: "```js\nlet x\n```" },
  { keys: ["---after rule"], screen: [["hr", ""], ["p", "after rule"]], disk: "---\n\nafter rule" },
  { keys: ["$$x^2$$"], screen: [[".lirn-math--block", null]], disk: "$$\nx^2\n$$" },
  {
    keys: ["so **bold** *em* `code` ~~gone~~ end"],
    screen: [["p:has(strong):has(em):has(code):has(del)", "so bold em code gone end"]],
    disk: "so **bold** *em* `code` ~~gone~~ end",
  },
  {
    keys: ["see [site](https://example.org) $x$ now"],
    screen: [["p:has(a[href='https://example.org']):has(.lirn-math)", null]],
    disk: "see [site](https://example.org) $x$ now",
  },
];

const LONG = [
  { keys: ["- quick item"], disk: "- quick item" },
  { keys: ["* star fast"], disk: "- star fast" },
  { keys: ["+ plus item"], disk: "- plus item" },
  { keys: ["1. quick ordered"], disk: "1. quick ordered" },
  { keys: ["- [ ] fast task"], disk: "- [ ] fast task" },
  { keys: ["[ ] bare task"], disk: "- [ ] bare task" },
  { keys: ["[x] done task"], disk: "- [x] done task" },
  { keys: ["> quick quote"], disk: "> quick quote" },
  { keys: ["## quick h2"], disk: "## quick h2" },
  { keys: ["```js", { key: "Return" }, "let x"], disk: "```js\nlet x\n```" },
  { keys: ["---after rule"], disk: "---\n\nafter rule" },
  { keys: ["*** after stars"], disk: "---\n\nafter stars" },
  // the caret goes on to a new line after the block
  { keys: ["$$x^2$$"], disk: "$$x^2$$\n\n" },
  { keys: ["so ~gone~ **bold** `code` end"], disk: "so ~~gone~~ **bold** `code` end" },
];

const lines = (n) => Array.from({ length: n }, (_, i) => `Line ${i + 1}.`);
const noteText = (title, n) => `# ${title}\n\n${lines(n).join("\n\n")}\n`;
// The note once every case k is typed after "Line k.".
const typedNote = (title, n, cases) =>
  `# ${title}\n\n${lines(n).map((l, i) => (cases[i] ? `${l}\n\n${cases[i].disk}` : l)).join("\n\n")}\n`;

describe("input rules typed with real keys on a loaded machine", () => {
  let app;
  let ws;
  let stress;
  const key = async (chord) => assert.equal(await app.pressKeys(chord, "Lirn$"), 0, `xdotool ${chord}`);
  const typeKeys = async (keys) => {
    for (const k of keys) {
      if (typeof k === "string") assert.equal(await app.typeText(k, KEY_MS), 0, `xdotool type ${k}`);
      else await key(k.key);
    }
  };
  const openNote = async (file, ready) => {
    const clicked = await waitFor(
      () =>
        app.execute(
          `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
           if (!r) return false;
           r.click();
           return true;`,
          [file],
        ),
      30000,
    );
    assert.ok(clicked, `${file} is not in the tree`);
    assert.ok(await waitFor(ready, 30000), `no editor for ${file}\n${app.log()}`);
    // Two animation frames: the caret restore and focus after opening ran.
    await app.executeAsync(`const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  };
  const diskOf = (file, want) => waitFor(() => fs.readFileSync(file, "utf8") === want, 30000);

  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Notes");
    fs.mkdirSync(ws, { recursive: true });
    fs.writeFileSync(path.join(ws, "rich.md"), noteText("Rich", RICH.length + 1));
    fs.writeFileSync(path.join(ws, "long.md"), noteText("Long", 40));
    // Notes of 30 blocks and more open in the long-note editor.
    await openWorkspace(app, ws, "Notes", { "lirn.longNoteBlocks": "30" });
    // Every core busy: one busy loop for each core that other work leaves
    // idle. Where the machine is loaded already (a CI machine shared with
    // builds), more loops would only slow the typing, not load it more.
    const idle = os.availableParallelism() - Math.floor(os.loadavg()[0]);
    if (idle > 0) stress = spawn("stress", ["--cpu", String(idle)], { stdio: "ignore", detached: true });
  });
  after(async () => {
    if (stress) process.kill(-stress.pid, "SIGTERM");
    await app?.close();
  });

  test("the rich editor keeps every key of every rule in its block", async () => {
    const file = path.join(ws, "rich.md");
    await openNote(file, () => app.execute(`return !!document.querySelector('.editor-area__content[data-active="true"] .ProseMirror p');`));
    // The blocks after the paragraph "Line k.", matched against the case's
    // [selector, text] pairs (null: any text).
    const blocksAfter = (k, n) =>
      app.execute(
        `const editor = document.querySelector('.editor-area__content[data-active="true"] .ProseMirror');
         const kids = [...editor.children];
         const at = kids.findIndex((e) => e.tagName === "P" && e.textContent === arguments[0]);
         // the text without what is drawn beside it (list labels, code block bars)
         const text = (e) => {
           const c = e.cloneNode(true);
           c.querySelectorAll('[contenteditable="false"]').forEach((l) => l.remove());
           return c.textContent;
         };
         return at < 0 ? null : kids.slice(at + 1, at + 1 + arguments[1]).map((e, i) => ({
           ok: e.matches(arguments[2][i][0]) && (arguments[2][i][1] === null || text(e) === arguments[2][i][1]),
           tag: e.tagName, text: text(e) }));`,
        [`Line ${k}.`, n.length, n],
      );
    for (const [i, c] of RICH.entries()) {
      const k = i + 1;
      const placed = await waitFor(() =>
        app.execute(
          `const editor = document.querySelector('.editor-area__content[data-active="true"] .ProseMirror');
           const p = [...editor.children].find((e) => e.tagName === "P" && e.textContent === arguments[0]);
           if (!p) return false;
           editor.focus();
           p.scrollIntoView({ block: "center" });
           const range = document.createRange();
           range.selectNodeContents(p);
           range.collapse(false);
           getSelection().removeAllRanges();
           getSelection().addRange(range);
           return document.activeElement === editor;`,
          [`Line ${k}.`],
        ),
      );
      assert.ok(placed, `no caret after Line ${k}.`);
      await key("Return");
      await typeKeys(c.keys);
      const shown = await waitFor(async () => (await blocksAfter(k, c.screen))?.every((b) => b.ok), SHOWN_MS);
      assert.ok(shown, `${JSON.stringify(c.keys)} shows ${JSON.stringify(await blocksAfter(k, c.screen))}`);
    }
    const want = typedNote("Rich", RICH.length + 1, RICH);
    assert.ok(await diskOf(file, want), `on disk:\n${fs.readFileSync(file, "utf8")}\nwanted:\n${want}`);
  });

  test("the long-note editor keeps every key of every rule in its block", async () => {
    const file = path.join(ws, "long.md");
    await openNote(file, () => app.execute(`return !!window.__lirnLongNote;`));
    const doc = () => app.execute(`const v = window.__lirnLongNote; return v ? v.state.doc.toString() : null;`);
    // The text drawn for the lines between "Line k." and "Line k+1.".
    const drawn = (k) =>
      app.execute(
        `const lines = [...document.querySelectorAll(".long-note .cm-line")].map((l) => l.textContent);
         const at = lines.indexOf(arguments[0]);
         const end = lines.indexOf(arguments[1]);
         return at < 0 ? null : lines.slice(at + 1, end < 0 ? undefined : end).join("\\n");`,
        [`Line ${k}.`, `Line ${k + 1}.`],
      );
    for (const [i, c] of LONG.entries()) {
      const k = i + 1;
      const placed = await waitFor(() =>
        app.execute(
          `const v = window.__lirnLongNote;
           const at = v.state.doc.toString().indexOf(arguments[0] + "\\n");
           if (at < 0) return false;
           v.focus();
           v.dispatch({ selection: { anchor: at + arguments[0].length }, scrollIntoView: true });
           return v.hasFocus;`,
          [`Line ${k}.`],
        ),
      );
      assert.ok(placed, `no caret after Line ${k}.`);
      await key("Return");
      await typeKeys(c.keys);
      const block = `\nLine ${k}.\n\n${c.disk}\n\nLine ${k + 1}.\n`;
      assert.ok(await waitFor(async () => (await doc())?.includes(block), SHOWN_MS), `${JSON.stringify(c.keys)} gives ${JSON.stringify(await doc())}`);
      // The words of the block are drawn (markers may be drawn as widgets).
      const words = c.disk.replace(/[^A-Za-z0-9 ]+/g, " ").trim().split(/\s+/).filter((w) => w.length > 2);
      const text = await drawn(k);
      assert.ok(text !== null && words.every((w) => text.includes(w)), `${JSON.stringify(c.keys)} is drawn as ${JSON.stringify(text)}`);
    }
    const want = typedNote("Long", 40, LONG);
    assert.ok(await diskOf(file, want), `on disk:\n${fs.readFileSync(file, "utf8")}\nwanted:\n${want}`);
  });
});
