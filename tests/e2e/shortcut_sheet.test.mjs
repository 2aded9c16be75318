// The shortcut sheet's whole table, pressed as real keys (xdotool into the
// program's window) with the focus in the rich editor, in the long note, in
// a data view and in the tree: every key does what the sheet says there, and
// no key edits the note it was pressed in nor any file on disk. Then the
// keys that do edit: headings with Ctrl+Alt+digit, Ctrl+K over a selection,
// text typed after a link, and the formatting chords. Every chord of the
// command registry (web/src/shared/commandKeys.json) is pressed somewhere
// here, as the key this keyboard sends for it.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { launchDesktop, openWorkspace, waitFor } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const packages = path.join(here, "fixtures/packages");

// Real Markdown files from the front end's packages, one per tab; the long
// note is a CHANGELOG (the long-note threshold is lowered to 300 blocks).
const NOTES = [
  ["yaml.md", "yaml-README.md"],
  ["changelog.md", "codemirror-view-CHANGELOG.md"],
  ["people.csv", "../../../../web/test/fixtures/data/bom-crlf.csv"],
  ["katex.md", "katex-README.md"],
  ["prism.md", "prismjs-README.md"],
  ["query.md", "tanstack-react-query-README.md"],
  ["react.md", "react-README.md"],
  ["vite.md", "vite-README.md"],
  ["typescript.md", "typescript-README.md"],
];
const UNOPENED = ["eslint.md", "eslint-README.md"];
const SCRATCH = "scratch.md";
const MARKS = "marks.md";

// The sheet as it must read on this platform: group, label, key caps, and
// the xdotool chords that press it.
const SHEET = [
  ["Navigation", "Open command palette", ["Ctrl", "K"]],
  ["Navigation", "Find workspaces, files, and recents", ["Ctrl", "P"]],
  ["Navigation", "Show keyboard shortcuts", ["Ctrl", "/"]],
  ["Files", "New file", ["Ctrl", "N"]],
  ["Files", "Use in Agent", ["Ctrl", "L"]],
  ["Files", "Copy file path", ["Ctrl", "Alt", "P"]],
  ["Files", "Close tab", ["Ctrl", "W"]],
  ["Tabs", "Jump to tab by position", ["Ctrl", "1…8"]],
  ["Tabs", "Jump to last tab", ["Ctrl", "9"]],
  ["Tabs", "Previous tab", ["Ctrl", "Shift", "["]],
  ["Tabs", "Next tab", ["Ctrl", "Shift", "]"]],
  ["Tabs", "Reopen closed tab", ["Ctrl", "Shift", "T"]],
  ["Panels", "Toggle sidebar", ["Ctrl", "\\"]],
  ["Panels", "Focus", ["Ctrl", "Shift", "F"]],
  ["Panels", "Zoom in", ["Ctrl", "+"]],
  ["Panels", "Zoom out", ["Ctrl", "−"]],
  ["Panels", "Actual size", ["Ctrl", "0"]],
  ["Panels", "Cycle theme", ["Ctrl", "Shift", "L"]],
];

// The command registry, and each chord as xdotool presses it (⌃ is Alt off
// a Mac). Two chords are pressed elsewhere: Ctrl+Shift+W would end this
// desktop, and Ctrl+O's folder chooser is walked in workspace_window.
const REGISTRY = JSON.parse(fs.readFileSync(path.join(here, "../../web/src/shared/commandKeys.json"), "utf8"));
const PRESSED_ELSEWHERE = new Set(["ctrl+shift+w", "ctrl+o"]);
const XDOTOOL_KEYS = {
  "⌘": "ctrl", "⌃": "alt", "⌥": "alt", "⇧": "shift", "=": "equal", "+": "plus", "-": "minus", "/": "slash",
  "\\": "backslash", "[": "bracketleft", "]": "bracketright", "{": "braceleft", "}": "braceright", ",": "comma",
  Escape: "Escape",
};
// Modifiers in one order, so "ctrl+alt+p" and "alt+ctrl+p" are one chord.
const normal = (chord) => {
  const parts = chord.split("+");
  const key = parts.pop();
  return [...["ctrl", "alt", "shift"].filter((m) => parts.includes(m)), key].join("+");
};
const xdotoolChord = (chord) => normal(chord.map((k) => XDOTOOL_KEYS[k] ?? k.toLowerCase()).join("+"));
const chordsOf = (id) => REGISTRY[id].chords.map(xdotoolChord);
const registryChords = (...scopes) =>
  Object.values(REGISTRY)
    .filter((c) => scopes.includes(c.scope))
    .flatMap((c) => c.chords.map(xdotoolChord))
    .filter((c) => !PRESSED_ELSEWHERE.has(c));

const ACTIVE_PANE = `.editor-area__content[data-active="true"]`;

describe("the shortcut sheet, key by key", () => {
  let app;
  let ws;
  let original;
  const title = "Sheet — Lirn";
  const file = (name) => path.join(ws, name);

  // Every chord pressed, to hold the walks to the registry.
  const pressed = new Set();
  const press = async (chord) => {
    pressed.add(normal(chord));
    assert.equal(await app.pressKeys(chord, `^${title}$`), 0, `xdotool ${chord}`);
  };
  const assertRegistryPressed = (where, ...scopes) => {
    const missed = registryChords(...scopes).filter((c) => !pressed.has(c));
    assert.deepEqual(missed, [], `registry chords not pressed in ${where}`);
  };
  const until = async (what, fn) => {
    const ok = await waitFor(fn);
    assert.ok(ok, `${what}: ${JSON.stringify(await state())}`);
  };
  const state = () =>
    app.execute(`return {
      tabs: [...document.querySelectorAll(".lirn-tab:not([data-closing])")].map((t) => t.querySelector(".lirn-tab__name").textContent),
      active: document.querySelector(".lirn-tab[data-active='true']:not([data-closing]) .lirn-tab__name")?.textContent ?? null,
      sidebar: document.querySelector(".lirn-shell")?.dataset.sidebarOpen ?? null,
      focus: document.querySelector(".lirn-shell")?.dataset.focus === "true",
      scale: getComputedStyle(document.querySelector('${ACTIVE_PANE}') ?? document.body).getPropertyValue("--content-scale").trim(),
      palette: document.querySelector(".command-palette")?.getAttribute("aria-label") ?? null,
      linkEditor: document.querySelector(".link-editor")?.getAttribute("aria-label") ?? null,
      sheet: !!document.querySelector(".shortcut-sheet"),
      settings: !!document.querySelector(".settings-sheet"),
      banner: document.querySelector(".lirn-banner__primary")?.textContent ?? null,
      theme: document.documentElement.getAttribute("data-theme"),
      rename: !!document.querySelector(".lirn-tree-row input"),
      renaming: !!document.activeElement?.matches(".lirn-tree-row input"),
      focused: document.activeElement ? document.activeElement.className + "" : null,
    };`);

  const clickTab = (name) =>
    app.execute(
      `const t = [...document.querySelectorAll(".lirn-tab:not([data-closing])")].find((t) => t.querySelector(".lirn-tab__name").textContent === arguments[0]);
       if (!t) return false;
       t.click();
       return true;`,
      [name],
    );
  const clickRow = (name) =>
    app.execute(
      `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
       if (!r) return false;
       r.click();
       return true;`,
      [file(name)],
    );

  // Files of the workspace and their bytes.
  const disk = () => Object.fromEntries(fs.readdirSync(ws).sort().map((n) => [n, fs.readFileSync(file(n), "utf8")]));
  // Nothing on disk changed but for the empty new files Ctrl+N made.
  const assertDiskUnchanged = (where) => {
    const now = disk();
    for (const [name, text] of Object.entries(original)) assert.equal(now[name], text, `${where}: ${name} changed on disk`);
    for (const name of Object.keys(now).filter((n) => !(n in original))) {
      assert.match(name, /^Untitled( \d+)?\.md$/, `${where}: ${name} appeared`);
      assert.equal(now[name], "", `${where}: ${name} is not empty`);
    }
  };

  // Where the focus goes before each key, and what the note shows there.
  const contexts = [
    {
      name: "the rich editor",
      tab: "yaml",
      focus: () =>
        app.execute(`
          const pm = document.querySelector('${ACTIVE_PANE} .ProseMirror');
          const p = pm && [...pm.querySelectorAll("p")].find((p) => p.firstChild?.nodeType === 3 && p.firstChild.textContent.length > 4);
          if (!p) return false;
          pm.focus();
          const r = document.createRange();
          r.setStart(p.firstChild, 3);
          r.collapse(true);
          getSelection().removeAllRanges();
          getSelection().addRange(r);
          return document.activeElement === pm;`),
      content: () =>
        app.execute(`return [...document.querySelector('${ACTIVE_PANE} .ProseMirror').children].map((e) => e.tagName + ":" + e.textContent);`),
    },
    {
      name: "the long note",
      tab: "changelog",
      focus: () =>
        app.execute(`
          const v = window.__lirnLongNote;
          if (!v || !v.dom.closest('${ACTIVE_PANE}')) return false;
          v.focus();
          v.dispatch({ selection: { anchor: window.__proseLine(v).from + 2 } });
          return v.hasFocus;`),
      content: () => app.execute(`return window.__lirnLongNote.state.doc.toString();`),
    },
    {
      name: "a data view",
      tab: "people.csv",
      focus: () =>
        app.execute(`
          const g = document.querySelector('${ACTIVE_PANE} [role="grid"]');
          if (!g || !g.querySelector('[role="gridcell"]')) return false;
          g.focus();
          return document.activeElement === g;`),
      content: () => app.execute(`return [...document.querySelectorAll('${ACTIVE_PANE} [role="gridcell"]')].map((c) => c.textContent);`),
    },
    {
      name: "the tree",
      tab: "katex",
      focus: () =>
        app.execute(
          `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
           if (!r) return false;
           r.focus();
           return document.activeElement === r;`,
          [file(UNOPENED[0])],
        ),
      content: async () => null,
    },
  ];

  // Makes the context's tab active and puts the focus there. `active`, the
  // tab a step just saw active, spares a look at the page: on a loaded
  // machine every round trip to it costs.
  const enter = async (ctx, active) => {
    if (active === undefined) active = (await state()).active;
    if (active !== ctx.tab) assert.ok(await clickTab(ctx.tab), `no tab ${ctx.tab}: ${JSON.stringify(await state())}`);
    await until(`focus in ${ctx.name}`, () => ctx.focus());
  };

  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Sheet");
    fs.mkdirSync(ws, { recursive: true });
    for (const [name, source] of [...NOTES, UNOPENED]) fs.copyFileSync(path.join(packages, source), file(name));
    fs.writeFileSync(file(SCRATCH), "Plain line\n\n- first item\n- second item\n\n1. one\n2. two\n");
    fs.writeFileSync(file(MARKS), "Mark this word here.\n");
    original = disk();
    await openWorkspace(app, ws, "Sheet", { "lirn.longNoteBlocks": "300" });
    for (const [name] of NOTES) {
      await until(`${name} in the tree`, () => clickRow(name));
      const shown = name.endsWith(".md") ? name.slice(0, -3) : name;
      await until(`${name} open`, async () => (await state()).active === shown);
    }
    await until("the long note", () => app.execute(`return !!window.__lirnLongNote;`));
    // The long note's first line of plain prose.
    await app.execute(`window.__proseLine = (v) => {
      for (let i = 1; i <= v.state.doc.lines; i++) if (/^[A-Za-z]/.test(v.state.doc.line(i).text)) return v.state.doc.line(i);
      return v.state.doc.line(1);
    };`);
  });
  after(async () => {
    await app?.close();
  });

  test("the sheet lists the table in this platform's keys", async () => {
    await enter(contexts[0]);
    await press("ctrl+slash");
    await until("the sheet opens", async () => (await state()).sheet);
    const rows = await app.execute(`return [...document.querySelectorAll(".shortcut-sheet section")].flatMap((s) =>
      [...s.querySelectorAll(".shortcut-sheet__row")].map((r) => [s.querySelector("h3").textContent, r.querySelector("span").textContent, [...r.querySelectorAll("kbd")].map((k) => k.textContent)]));`);
    assert.deepEqual(rows, SHEET);
    await press("Escape");
    await until("the sheet closes", async () => !(await state()).sheet);
  });

  for (const ctx of contexts) {
    test(`every key of the sheet does what it says in ${ctx.name}, and edits nothing`, async () => {
      await enter(ctx);
      const shown = await ctx.content();
      const unchanged = async (key) => assert.deepEqual(await ctx.content(), shown, `${key} changed the note in ${ctx.name}`);
      // Presses `chord` with the focus in the context; `done` tells when
      // the key took effect, then the note must be as it was.
      let active;
      const step = async (chord, what, done) => {
        await enter(ctx, active);
        await press(chord);
        let seen;
        await until(`${chord}: ${what}`, async () => done((seen = await state())));
        active = seen.active;
        if (active === ctx.tab) await unchanged(chord);
      };
      const escape = async (what, gone) => {
        await press("Escape");
        let seen;
        await until(`Escape closes ${what}`, async () => gone((seen = await state())));
        active = seen.active;
      };

      // Navigation
      await step("ctrl+k", "the command palette, not the link editor", (s) => s.palette === "Command palette" && s.linkEditor === null);
      await escape("the palette", (s) => s.palette === null);
      await step("ctrl+p", "the file palette", (s) => s.palette === "Open workspace or file");
      await escape("the file palette", (s) => s.palette === null);
      await step("ctrl+slash", "the sheet", (s) => s.sheet);
      await escape("the sheet", (s) => !s.sheet);

      // Tabs: every position, the last, previous and next with wrap-around.
      const { tabs } = await state();
      assert.equal(tabs.length, NOTES.length);
      for (let n = 1; n <= 9; n++) {
        const want = n === 9 ? tabs[tabs.length - 1] : tabs[n - 1];
        await step(`ctrl+${n}`, `tab ${want}`, (s) => s.active === want && s.tabs.length === tabs.length);
      }
      const at = tabs.indexOf(ctx.tab);
      await step("ctrl+shift+bracketleft", "the previous tab", (s) => s.active === tabs[(at - 1 + tabs.length) % tabs.length]);
      await step("ctrl+shift+bracketright", "the next tab", (s) => s.active === tabs[(at + 1) % tabs.length]);

      // Files: close and reopen this tab; a new file; Use in Agent; copy path.
      await step("ctrl+w", `${ctx.tab} closes`, (s) => !s.tabs.includes(ctx.tab) && s.tabs.length === tabs.length - 1);
      await press("ctrl+shift+t");
      await until("Ctrl+Shift+T reopens the tab", async () => (await state()).tabs.includes(ctx.tab));
      active = undefined;
      const files = fs.readdirSync(ws).length;
      await step("ctrl+n", "a new file in rename", (s) => s.renaming && /^Untitled/.test(s.active ?? ""));
      await until("one new file on disk", () => fs.readdirSync(ws).length === files + 1);
      await escape("the rename box", (s) => !s.rename);
      const untitled = (await state()).active;
      await press("ctrl+w");
      await until("Ctrl+W closes the new file's tab", async () => !(await state()).tabs.includes(untitled));
      active = undefined;
      // The bridge is off in a new home: the banner, and Settings open on it.
      await step("ctrl+l", "Use in Agent answers", (s) => s.banner === "Use in Agent unavailable" && s.settings);
      await escape("Settings", (s) => !s.settings);
      await step("ctrl+alt+p", "the path is copied", (s) => s.banner === "Copied file path");

      // Panels
      await step("ctrl+backslash", "the sidebar hides", (s) => s.sidebar === "false");
      await press("ctrl+backslash");
      await until("the sidebar shows again", async () => (await state()).sidebar === "true");
      active = undefined;
      await step("ctrl+shift+f", "focus mode", (s) => s.focus);
      await press("ctrl+shift+f");
      await until("focus mode ends", async () => !(await state()).focus);
      active = undefined;
      await step("ctrl+plus", "a larger text", (s) => s.scale === "1.1");
      await step("ctrl+minus", "a smaller text", (s) => s.scale === "1");
      await step("ctrl+plus", "a larger text", (s) => s.scale === "1.1");
      await step("ctrl+0", "the actual size", (s) => s.scale === "1");
      const theme = (await state()).theme;
      await step("ctrl+shift+l", "the other theme", (s) => s.theme !== theme);
      await step("ctrl+shift+l", "the theme back", (s) => s.theme === theme);

      // The registry's other chords for the same commands, and the rest.
      await step("ctrl+equal", "a larger text", (s) => s.scale === "1.1");
      await step("ctrl+shift+equal", "a larger text still", (s) => s.scale === "1.25");
      await step("ctrl+shift+plus", "a larger text again", (s) => s.scale === "1.5");
      await step("ctrl+0", "the actual size", (s) => s.scale === "1");
      // Reopening put this tab back where the history says: read the order again.
      const now = (await state()).tabs;
      const here = now.indexOf(ctx.tab);
      await step("ctrl+shift+braceleft", "the previous tab", (s) => s.active === now[(here - 1 + now.length) % now.length]);
      await step("ctrl+shift+braceright", "the next tab", (s) => s.active === now[(here + 1) % now.length]);
      await step("ctrl+l", "Use in Agent answers", (s) => s.settings);
      await escape("Settings", (s) => !s.settings);
      await step("ctrl+alt+shift+p", "the path is copied", (s) => s.banner === "Copied file path");
      await step("ctrl+comma", "Settings", (s) => s.settings);
      await escape("Settings", (s) => !s.settings);
      const before = new Set(fs.readdirSync(ws));
      await step("ctrl+shift+n", "a new folder in rename", (s) => s.renaming);
      await escape("the rename box", (s) => !s.rename);
      const folders = fs.readdirSync(ws).filter((n) => !before.has(n));
      assert.equal(folders.length, 1, `Ctrl+Shift+N made ${folders}`);
      assert.ok(fs.statSync(file(folders[0])).isDirectory());
      fs.rmdirSync(file(folders[0]));
      if (ctx.name === "the tree") {
        // The formatting chords belong to the editors: here they do nothing,
        // which the sheet's opening after them shows they had their turn.
        for (const chord of registryChords("editor")) await press(chord);
        await step("ctrl+slash", "the sheet", (s) => s.sheet);
        await escape("the sheet", (s) => !s.sheet);
      }
      assertRegistryPressed(ctx.name, "window", "settings", ...(ctx.name === "the tree" ? ["editor"] : []));

      assert.equal((await state()).tabs.length, NOTES.length);
      // An edit a key made would be on disk once the save engine settled.
      await app.settleSaves();
      assertDiskUnchanged(ctx.name);
    });
  }

  test("Ctrl+Alt+digit makes a heading in the rich editor and in the long note, on disk", async () => {
    await until("scratch in the tree", () => clickRow(SCRATCH));
    await until("scratch open", async () => (await state()).active === "scratch");
    const caretInFirstLine = () =>
      app.execute(`
        const pm = document.querySelector('${ACTIVE_PANE} .ProseMirror');
        const first = pm?.firstElementChild;
        if (!first?.firstChild) return false;
        pm.focus();
        const r = document.createRange();
        r.setStart(first.firstChild, 2);
        r.collapse(true);
        getSelection().removeAllRanges();
        getSelection().addRange(r);
        return document.activeElement === pm;`);
    await until("caret in scratch", caretInFirstLine);
    await press(chordsOf("key:heading")[1]);
    await until("scratch saved with a heading", () => fs.readFileSync(file(SCRATCH), "utf8").startsWith("## Plain line\n"));

    const long = contexts[1];
    await enter(long);
    const prose = await app.execute(`return window.__proseLine(window.__lirnLongNote).text;`);
    await press(chordsOf("key:heading")[2]);
    const want = original["changelog.md"].replace(`\n${prose}\n`, `\n### ${prose}\n`);
    assert.notEqual(want, original["changelog.md"]);
    await until("the long note saved with the heading", () => fs.readFileSync(file("changelog.md"), "utf8") === want);
  });

  test("every formatting chord of the registry formats in the rich editor and in the long note, on disk", async () => {
    // Each chord marks the selected word and a second press takes it off.
    const marks = [
      ["ctrl+b", "**"],
      ["ctrl+i", "*"],
      ["ctrl+e", "`"],
      ["ctrl+shift+x", "~~"],
      ["ctrl+alt+x", "~~"],
    ];
    const markChords = ["action:bold", "action:italic", "action:code", "action:strikethrough"].flatMap(chordsOf);
    assert.deepEqual(marks.map(([c]) => c).sort(), markChords.sort());
    await until("marks in the tree", () => clickRow(MARKS));
    await until("marks open", async () => (await state()).active === "marks");
    const text = fs.readFileSync(file(MARKS), "utf8");
    // Selects "word" in the note's paragraph, inside a mark's element or not.
    const selectWord = () =>
      app.execute(`
        const pm = document.querySelector('${ACTIVE_PANE} .ProseMirror');
        const p = pm?.querySelector("p");
        if (!p) return false;
        const walk = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
        let n = walk.nextNode();
        while (n && !n.textContent.includes("word")) n = walk.nextNode();
        if (!n) return false;
        pm.focus();
        const i = n.textContent.indexOf("word");
        const r = document.createRange();
        r.setStart(n, i);
        r.setEnd(n, i + 4);
        getSelection().removeAllRanges();
        getSelection().addRange(r);
        return getSelection().toString() === "word";`);
    for (const [chord, mark] of marks) {
      await until(`"word" selected for ${chord}`, selectWord);
      await press(chord);
      const want = text.replace("word", `${mark}word${mark}`);
      await until(`${chord} in the rich editor`, () => fs.readFileSync(file(MARKS), "utf8") === want);
      await until(`"word" still selected for ${chord}`, selectWord);
      await press(chord);
      await until(`${chord} again in the rich editor`, () => fs.readFileSync(file(MARKS), "utf8") === text);
    }

    const long = contexts[1];
    await enter(long);
    const noteText = fs.readFileSync(file("changelog.md"), "utf8");
    // The first word of four letters or more on the long note's first line
    // of prose, outside inline code and links.
    const word = await app.execute(`
      const v = window.__lirnLongNote;
      const line = window.__proseLine(v);
      const m = [...line.text.matchAll(/(?<=^| )[A-Za-z]{4,}(?= )/g)].find((m) => !/[\`\[]/.test(line.text.slice(0, m.index)));
      window.__markWord = { from: line.from + m.index, text: m[0], line: line.text };
      return window.__markWord;`);
    const select = (mark) =>
      app.execute(
        `const v = window.__lirnLongNote;
         const from = window.__markWord.from + arguments[0].length;
         v.focus();
         v.dispatch({ selection: { anchor: from, head: from + window.__markWord.text.length } });
         return v.hasFocus && v.state.sliceDoc(from, from + window.__markWord.text.length) === window.__markWord.text;`,
        [mark],
      );
    for (const [chord, mark] of marks) {
      await until(`the word selected for ${chord}`, () => select(""));
      await press(chord);
      const line = word.line.replace(word.text, `${mark}${word.text}${mark}`);
      const want = noteText.replace(`\n${word.line}\n`, `\n${line}\n`);
      assert.notEqual(want, noteText);
      await until(`${chord} in the long note`, () => fs.readFileSync(file("changelog.md"), "utf8") === want);
      await until(`the word still selected for ${chord}`, () => select(mark));
      await press(chord);
      await until(`${chord} again in the long note`, () => fs.readFileSync(file("changelog.md"), "utf8") === noteText);
    }
  });

  test("Ctrl+K over a selection opens the link editor, and text typed after the link is plain", async () => {
    await until("scratch open", async () => (await clickTab("scratch")) && (await state()).active === "scratch");
    // The end of the first line, which the heading test made "## Plain line".
    await until("caret at the heading's end", () =>
      app.execute(`
        const pm = document.querySelector('${ACTIVE_PANE} .ProseMirror');
        const h = pm?.firstElementChild;
        if (!h?.lastChild) return false;
        pm.focus();
        const r = document.createRange();
        r.setStart(h.lastChild, h.lastChild.textContent.length);
        r.collapse(true);
        getSelection().removeAllRanges();
        getSelection().addRange(r);
        return document.activeElement === pm;`),
    );
    assert.equal(await app.typeText(" see ", 40), 0);
    await press("ctrl+k");
    await until("Ctrl+K at a caret opens the palette", async () => (await state()).palette === "Command palette");
    await press("Escape");
    await until("the palette closes", async () => (await state()).palette === null);
    // Select "line" and press Ctrl+K: the link editor, with its Link field focused.
    await until("the word selected", () =>
      app.execute(`
        const pm = document.querySelector('${ACTIVE_PANE} .ProseMirror');
        const h = pm.firstElementChild;
        const t = [...h.childNodes].find((n) => n.nodeType === 3 && n.textContent.includes("line"));
        if (!t) return false;
        pm.focus();
        const i = t.textContent.indexOf("line");
        const r = document.createRange();
        r.setStart(t, i);
        r.setEnd(t, i + 4);
        getSelection().removeAllRanges();
        getSelection().addRange(r);
        return getSelection().toString() === "line";`),
    );
    await press("ctrl+k");
    await until("the link editor opens", async () => (await state()).linkEditor === "Add link");
    await until("the Link field has the focus", () => app.execute(`return document.activeElement?.placeholder === "URL or workspace path";`));
    assert.equal(await app.typeText("example.org/docs", 40), 0);
    await press("Return");
    await until("the link editor closes", async () => (await state()).linkEditor === null);
    assert.equal(await app.typeText(" and more", 40), 0);
    await until("the link ends where its text ends", () =>
      fs.readFileSync(file(SCRATCH), "utf8").startsWith("## Plain [line](https://example.org/docs) and more see"),
    );
  });

  test("list markers sit beside their item's first line", async () => {
    const items = await app.execute(`return [...document.querySelectorAll('${ACTIVE_PANE} .milkdown-list-item-block')].map((b) => {
      const label = b.querySelector(".label-wrapper").getBoundingClientRect();
      const r = document.createRange();
      const t = b.querySelector(".children p").firstChild;
      r.setStart(t, 0);
      r.setEnd(t, 1);
      const line = r.getBoundingClientRect();
      return { text: t.textContent, label: [label.right, label.top, label.bottom], line: [line.left, line.top, line.bottom] };
    });`);
    assert.equal(items.length, 4);
    for (const { text, label, line } of items) {
      assert.ok(label[0] <= line[0], `${text}: the marker is not beside the text`);
      assert.ok(label[1] >= line[1] - 3 && label[2] <= line[2] + 3, `${text}: the marker is not on the first line: ${label} vs ${line}`);
    }
  });
});
