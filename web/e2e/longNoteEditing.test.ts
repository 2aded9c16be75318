// @vitest-environment node
// The long-note editor in the production bundle, in headless Chromium, with
// real key presses: Enter and Backspace in lists and headings, renumbering,
// fence protection, the typing rules, the slash menu and table cells.
import type { Server } from "node:http";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildInto, fakeHostScript, launch, openWorkspacePage, serve, STEP_TIMEOUT_MS } from "./harness";

let server: Server;
let browser: Browser;
let page: Page;
const problems: string[] = [];

function memoryFs(files: Record<string, string>): string {
  return `(() => {
    const files = ${JSON.stringify(files)};
    window.__writes = [];
    const inner = window.__LIRN__.invoke.bind(window.__LIRN__);
    window.__LIRN__.invoke = (cmd, args) => {
      if (cmd === "plugin:fs|read_text_file") return args.path in files ? Promise.resolve(files[args.path]) : Promise.reject("No such file or directory (os error 2)");
      if (cmd === "plugin:fs|write_text_file") { window.__writes.push(args.contents); files[args.path] = args.contents; return Promise.resolve(null); }
      if (cmd === "plugin:fs|stat") return Promise.resolve({ isFile: true, isDirectory: false, isSymlink: false, size: files[args.path].length, mtimeMs: 1000 + window.__writes.length });
      if (cmd === "plugin:fs|exists") return Promise.resolve(args.path in files);
      return inner(cmd, args);
    };
  })();`;
}

beforeAll(async () => {
  const dist = await buildInto();
  let origin: string;
  ({ server, origin } = await serve(dist));
  browser = await launch();
  const path = "/w/long.md";
  const tree = { entries: [{ name: "long.md", path, isDirectory: false, mtimeMs: 1 }], toolDirs: [] };
  page = await (await browser.newContext()).newPage();
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.addInitScript(
    fakeHostScript({ read_workspace_tree: tree, "plugin:fs|watch": 1, "plugin:fs|read_dir": [] }),
  );
  await page.addInitScript(memoryFs({ [path]: "# Long\n\nText.\n" }));
  // Every note is a long note.
  await page.addInitScript(() => localStorage.setItem("lirn.longNoteBlocks", "1"));
  await (await openWorkspacePage(page, origin, `[data-path="${path}"]`)).click();
  await page.waitForFunction(() => !!(window as unknown as { __lirnLongNote?: unknown }).__lirnLongNote);
}, 180_000);

afterAll(async () => {
  await browser?.close();
  server?.close();
});

// Puts a marked text ("‸" the caret, "«…»" a selection) into the editor and focuses it.
async function load(marked: string): Promise<void> {
  await page.evaluate((m) => {
    const v = (window as unknown as { __lirnLongNote: import("@codemirror/view").EditorView }).__lirnLongNote;
    let doc = m;
    let anchor: number;
    let head: number;
    if (doc.includes("‸")) {
      anchor = head = doc.indexOf("‸");
      doc = doc.replace("‸", "");
    } else {
      anchor = doc.indexOf("«");
      head = doc.indexOf("»") - 1;
      doc = doc.replace("«", "").replace("»", "");
    }
    v.focus();
    v.dispatch({ changes: { from: 0, to: v.state.doc.length, insert: doc }, selection: { anchor, head } });
  }, marked);
  await page.waitForFunction(() => document.activeElement?.classList.contains("cm-content") ?? false);
}

// The editor's text with the caret or selection marked, as `load` takes it.
function shown(): Promise<string> {
  return page.evaluate(() => {
    const v = (window as unknown as { __lirnLongNote: import("@codemirror/view").EditorView }).__lirnLongNote;
    const { anchor, head } = v.state.selection.main;
    const doc = v.state.doc.toString();
    if (anchor === head) return doc.slice(0, head) + "‸" + doc.slice(head);
    const [from, to] = anchor < head ? [anchor, head] : [head, anchor];
    return doc.slice(0, from) + "«" + doc.slice(from, to) + "»" + doc.slice(to);
  });
}

// Steps are typed text, or "[Key]" for a key press ("[Control+b]").
async function perform(steps: string[]): Promise<void> {
  for (const step of steps) {
    const m = /^\[(.+)\]$/.exec(step);
    if (m) await page.keyboard.press(m[1]!);
    else await page.keyboard.type(step);
  }
}

async function expectShown(expected: string): Promise<void> {
  // Edits land synchronously with each key; a poll covers the frame they are drawn in.
  await page
    .waitForFunction(
      (want) => {
        const v = (window as unknown as { __lirnLongNote: import("@codemirror/view").EditorView }).__lirnLongNote;
        const { anchor, head } = v.state.selection.main;
        const doc = v.state.doc.toString();
        const [from, to] = anchor < head ? [anchor, head] : [head, anchor];
        const text =
          from === to
            ? doc.slice(0, head) + "‸" + doc.slice(head)
            : doc.slice(0, from) + "«" + doc.slice(from, to) + "»" + doc.slice(to);
        return text === want;
      },
      expected,
      { timeout: 3000 },
    )
    .catch(() => undefined);
  expect(await shown()).toBe(expected);
}

describe("keys in the long note", () => {
  it.each([
    ["Enter on an empty nested bullet outdents it", "- a\n  - b\n    - ‸", ["[Enter]"], "- a\n  - b\n  - ‸"],
    ["Enter on an empty top-level bullet ends the list", "- a\n- ‸", ["[Enter]"], "- a\n\n‸"],
    ["Enter splits an ordered item and renumbers the rest", "1. ab‸cd\n2. x", ["[Enter]"], "1. ab\n2. ‸cd\n3. x"],
    ["Enter in a checked task with text after the caret", "- [x] ab‸cd", ["[Enter]"], "- [x] ab\n- [x] ‸cd"],
    ["Enter at the end of a checked task", "- [x] abcd‸", ["[Enter]"], "- [x] abcd\n- [ ] ‸"],
    ["Enter in the middle of an h2", "## Head‸ing", ["[Enter]"], "## Head\n\n## ‸ing"],
    ["Enter in a bold word splits it into two bold words", "a **bo‸ld** b", ["[Enter]"], "a **bo**\n\n**‸ld** b"],
    ["a typed list continues on Enter", "‸", ["- one", "[Enter]", "two"], "- one\n- two‸"],
    ["Shift-Enter in a paragraph is a soft break", "one ‸two", ["[Shift+Enter]"], "one \n‸two"],
    ["Control-Enter leaves the list", "- a‸\n- b\n\nnext", ["[Control+Enter]"], "- a\n- b\n\n‸\n\nnext"],
    ["Backspace at an item's start makes it a paragraph", "- a\n- ‸b", ["[Backspace]"], "- a\n\n‸b"],
    ["Backspace renumbers the items after it", "1. a\n2. ‸b\n3. c", ["[Backspace]"], "1. a\n\n‸b\n\n1. c"],
    ["Backspace at a heading's start removes its marks", "## ‸Head", ["[Backspace]"], "‸Head"],
    ["Backspace after a rule selects it first", "a\n\n---\n\n‸b", ["[Backspace]"], "a\n\n«---»\n\nb"],
    ["Tab indents an item under its sibling", "- a\n- ‸b", ["[Tab]"], "- a\n  - ‸b"],
    ["Shift-Tab outdents it again", "- a\n  - ‸b", ["[Shift+Tab]"], "- a\n- ‸b"],
    [
      "Delete at a sentence's end takes in the item numbered 3; the rest of the list stays apart from 1",
      "Sentence.‸\n\n3. a\n4. b",
      ["[Delete]"],
      "Sentence.‸a\n\n1. b",
    ],
    [
      "deleting the closing fence with the line above keeps the block closed",
      "```\ncode«\nmore\n```»\n\nafter",
      ["[Backspace]"],
      "```\ncode‸\n```\n\nafter",
    ],
    ["Control-Alt-2 makes a heading", "te‸xt", ["[Control+Alt+2]"], "## te‸xt"],
  ])("%s", async (_name, start, steps, expected) => {
    await load(start);
    await perform(steps);
    await expectShown(expected);
  });

  it("Backspace on the selected rule deletes it", async () => {
    await load("a\n\n---\n\n‸b");
    await perform(["[Backspace]", "[Backspace]"]);
    const after = await shown();
    expect(after).not.toContain("---");
    expect(after.replace("‸", "")).toMatch(/^a\n+b$/);
  });
});

const TABLE = "| a | b |\n| - | - |\n| 1 | 2 |";
const MATH = "$$\nx\n$$";
const IMG = "![i](x.png)";

describe("the caret between objects and over blank lines", () => {
  it.each([
    [
      "Enter at the gap between a rule and a table adds a paragraph",
      `---\n\n‸${TABLE}`,
      ["[Enter]"],
      `---\n\n‸\n\n${TABLE}`,
    ],
    ["typing at the start gap makes a first paragraph", `‸---\n\nb`, ["Hi"], `Hi‸\n\n---\n\nb`],
    [
      "Down from a selected rule stops at the gap, Up selects the rule again",
      `«---»\n\n${TABLE}`,
      ["[ArrowDown]", "[ArrowUp]"],
      `«---»\n\n${TABLE}`,
    ],
    ["Backspace at a gap selects the rule before it", `---\n\n‸${TABLE}`, ["[Backspace]"], `«---»\n\n${TABLE}`],
    [
      "Delete at a gap selects the table, a second Delete removes it",
      `a\n\n---\n\n‸${TABLE}`,
      ["[Delete]", "[Delete]"],
      "a\n\n---‸",
    ],
    ["Down below a final figure adds a line to stand on", `a\n\n${MATH}‸`, ["[ArrowDown]"], `a\n\n${MATH}\n‸`],
    ["Down steps onto the shown blank line", "a‸\n\n\n\nb", ["[ArrowDown]"], "a\n\n‸\n\nb"],
    ["Down from the shown blank line skips the hidden ones", "a\n\n‸\n\nb", ["[ArrowDown]"], "a\n\n\n\n‸b"],
    ["Up skips two hidden blank lines", "a\n\n\nb‸", ["[ArrowUp]"], "a‸\n\n\nb"],
    ["Down from text selects the image paragraph below", `a‸\n\n${IMG}\n\nb`, ["[ArrowDown]"], `a\n\n«${IMG}»\n\nb`],
    ["Down leaves a selected image for the text below", `a\n\n«${IMG}»\n\nb`, ["[ArrowDown]"], `a\n\n${IMG}\n\n‸b`],
    ["Up from a selected image stops at the shown blank line", `a\n\n\n\n«${IMG}»`, ["[ArrowUp]"], `a\n\n‸\n\n${IMG}`],
    ["typing at the gap between two images makes a paragraph", `${IMG}\n\n‸${IMG}`, ["x"], `${IMG}\n\nx‸\n\n${IMG}`],
    ["typing over a selected image replaces it", `a\n\n«${IMG}»\n\nb`, ["z"], "a\n\nz‸\n\nb"],
  ])("%s", async (_name, start, steps, expected) => {
    await load(start);
    await perform(steps);
    await expectShown(expected);
  });

  it("the gap before a table or an image is drawn on it and goes once the caret leaves", async () => {
    await load(`---\n\n‸${TABLE}`);
    await page.waitForSelector(".long-note .ln-block--Table.ln-caret-before:not(.ln-caret-start)");
    await load(`${IMG}\n\n‸${IMG}`);
    await page.waitForFunction(
      () =>
        document.querySelectorAll(".long-note .ln-image").length === 2 &&
        document.querySelectorAll(".long-note .ln-image.ln-gap-caret:not(.ln-gap-start)").length === 1,
    );
    await load(`${TABLE}\n\nte‸xt`);
    await page.waitForFunction(
      () => !document.querySelector(".long-note .ln-caret-before, .long-note .ln-caret-after"),
    );
  });
});

describe("clicks into the gaps between objects", () => {
  // A real click on the drawn line or block `child` of the content: "gap" halfway down the
  // space above it, "below" under it, or "on" its middle.
  async function clickAt(child: number, where: "gap" | "below" | "on"): Promise<void> {
    const point = await page.evaluate(
      ([i, w]) => {
        const el = document.querySelector(".long-note .cm-content")!.children[i as number] as HTMLElement;
        const r = el.getBoundingClientRect();
        const gap = parseFloat(getComputedStyle(el).getPropertyValue("--gap")) || 0;
        const y = w === "gap" ? r.top + gap / 2 : w === "below" ? r.bottom + 12 : r.top + gap + (r.height - gap) / 2;
        return { x: r.left + 40, y };
      },
      [child, where] as const,
    );
    await page.mouse.click(point.x, point.y);
  }

  it.each([
    ["between a rule and a table", `‸---\n\n${TABLE}`, 2, "gap", `---\n\n‸${TABLE}`],
    ["between a table and a rule", `‸${TABLE}\n\n---`, 2, "gap", `${TABLE}\n\n‸---`],
    ["between two figures", `${MATH}\n\n${MATH}\n\nte‸xt`, 2, "gap", `${MATH}\n\n‸${MATH}\n\ntext`],
    ["between two images", `${IMG}\n\n${IMG}\n\nte‸xt`, 2, "gap", `${IMG}\n\n‸${IMG}\n\ntext`],
    ["above a first rule", `---\n\nte‸xt`, 0, "gap", "‸---\n\ntext"],
    ["above a first table", `${TABLE}\n\nte‸xt`, 0, "gap", `‸${TABLE}\n\ntext`],
    ["below a final table", `te‸xt\n\n${TABLE}`, 2, "below", `text\n\n${TABLE}‸`],
    ["on a rule, which it selects", `te‸xt\n\n${TABLE}\n\n---`, 4, "on", `text\n\n${TABLE}\n\n«---»`],
    [
      "above a rule under a paragraph, which goes to the paragraph's end",
      `text\n\n---\n\nmo‸re`,
      2,
      "gap",
      "text‸\n\n---\n\nmore",
    ],
  ])("a click %s", async (_name, start, child, where, expected) => {
    await load(start);
    await page.waitForFunction(
      () =>
        document.querySelectorAll(".long-note .ln-block").length > 0 ||
        !!document.querySelector(".long-note .ln-hr, .long-note .ln-image"),
    );
    await clickAt(child as number, where as "gap" | "below" | "on");
    await expectShown(expected);
  });

  it("a click on a table cell still opens its editor", async () => {
    await load(`---\n\n${TABLE}\n\nte‸xt`);
    await page.locator(".long-note td").first().click();
    await page.locator(".ln-cell-editor .cm-content").waitFor();
  });
});

describe("a note that begins with a table, changed in one step", () => {
  // What the page draws: the tables' header cells, and the text of the other lines.
  const drawn = () =>
    page.evaluate(() =>
      Array.from(document.querySelector(".long-note .cm-content")!.children)
        .map((e) =>
          e.classList.contains("ln-block--Table")
            ? `[${Array.from(e.querySelectorAll("th"), (c) => c.textContent).join("|")}]`
            : e.textContent,
        )
        .filter((t) => t)
        .join(" / "),
    );
  it.each([
    ["replaced whole by an empty text", { from: 0, to: null, insert: "" }, "", ""],
    ["an outside version without the table", { from: 0, to: TABLE.length + 2, insert: "" }, "after", "after"],
    [
      "replaced whole by another table",
      { from: 0, to: null, insert: "| x | y |\n| - | - |\n| 3 | 4 |" },
      "| x | y |\n| - | - |\n| 3 | 4 |",
      "[x|y]",
    ],
  ])("%s", async (_name, change, text, expected) => {
    await load(`${TABLE}\n\naf‸ter`);
    await page.waitForFunction(() => !!document.querySelector(".long-note .ln-block--Table"));
    await page.evaluate((c) => {
      const v = (window as unknown as { __lirnLongNote: import("@codemirror/view").EditorView }).__lirnLongNote;
      v.dispatch({ changes: { from: c.from, to: c.to ?? v.state.doc.length, insert: c.insert } });
    }, change);
    // The widgets are asked for in a microtask after the change; two frames see them drawn.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect((await shown()).replace("‸", "")).toBe(text);
    expect(await drawn()).toBe(expected);
  });
});

describe("typing rules in the long note", () => {
  it.each([
    ["a hash at a paragraph start shows", "‸", ["#"], "\\#‸"],
    ["a hash and a space make a heading", "‸", ["# Title"], "# Title‸"],
    ["1. and a space make a list", "‸", ["1. a"], "1. a‸"],
    ["1. in mid-paragraph stays text", "see ‸", ["1. a"], "see 1. a‸"],
    ["three dashes make a rule and a new paragraph", "‸", ["---"], "---\n\n‸"],
    ["a third asterisk after two is escaped", "‸", ["***"], "\\*\\*\\*‸"],
    ["text after three asterisks unescapes them", "‸", ["***x"], "***x‸"],
    ["closing dollars make display math", "‸", ["$$x+1$$"], "$$x+1$$\n\n‸"],
    ["Enter after a fence trigger opens a code block", "‸", ["```js", "[Enter]"], "```js\n‸\n```"],
    ["a space after a fence trigger opens a code block", "‸", ["```py "], "```py\n‸\n```"],
    ["a closing tilde makes a double strike", "‸", ["a ~b~"], "a ~~b~~‸"],
    ["a task box", "‸", ["[ ] job"], "- [ ] job‸"],
    ["bold toggled before typing keeps the space outside", "‸", ["[Control+b]", "word "], "**word** ‸"],
    ["Backspace right after the quote conversion restores the escaped marker", "‸", ["> ", "[Backspace]"], "\\> ‸"],
    ["a leading space is a no-break space", "‸", [" a"], "\u00a0a‸"],
  ])("%s", async (_name, start, steps, expected) => {
    await load(start);
    await perform(steps);
    await expectShown(expected);
  });
});

describe("menus and tables in the long note", () => {
  it("the slash menu opens on a typed slash and runs a heading", async () => {
    await load("Intro\n\n‸");
    await perform(["/hea"]);
    const menu = page.locator(".slash-menu");
    await menu.waitFor();
    expect(
      await menu.locator("[data-command]").evaluateAll((els) => els.map((e) => e.getAttribute("data-command"))),
    ).toEqual(["heading-1", "heading-2", "heading-3", "heading-4"]);
    await perform(["[ArrowDown]", "[Enter]"]);
    await menu.waitFor({ state: "detached" });
    await perform(["Title"]);
    await expectShown("Intro\n\n## Title‸");
    await perform([" /"]);
    await menu.waitFor();
    await perform(["[Escape]"]);
    await menu.waitFor({ state: "detached" });
    await expectShown("Intro\n\n## Title /‸");
  });

  it("a click on a menu item inserts a table", async () => {
    await load("Intro\n\n‸");
    await perform(["/tab"]);
    await page.locator('.slash-menu [data-command="table"]').click();
    await expectShown("Intro\n\n| ‸ |  |  |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |");
  });

  it("Down into a table opens a cell editor; a typed pipe is stored escaped and Enter in the last cell adds a row", async () => {
    await load("‸| a | b |\n| --- | --- |\n| 1 | 2 |");
    for (let i = 0; i < 3 && (await page.locator(".ln-cell-editor .cm-content").count()) === 0; i++)
      await perform(["[ArrowDown]"]);
    await page.locator(".ln-cell-editor .cm-content").waitFor();
    await perform(["[End]", "|x"]);
    await page.waitForFunction(() =>
      (window as unknown as { __lirnLongNote: import("@codemirror/view").EditorView }).__lirnLongNote.state.doc
        .toString()
        .includes("\\|x"),
    );
    const doc = (await shown()).replace("‸", "");
    const row = doc.split("\n").find((l) => l.includes("\\|x"))!;
    expect(row.split(/(?<!\\)\|/).length).toBe(4);
    // To the last cell, then Enter.
    await perform(["[Tab]", "[Tab]", "[Tab]", "[Enter]"]);
    await page.waitForFunction(
      () =>
        (window as unknown as { __lirnLongNote: import("@codemirror/view").EditorView }).__lirnLongNote.state.doc
          .lines === 4,
    );
    expect((await shown()).replace("‸", "").split("\n")).toEqual([row, "| --- | --- |", "| 1 | 2 |", "|  |  |"]);
  });

  it("the floating toolbar appears over a selection and formats it", async () => {
    await load("Some ‸plain words here.");
    const toolbar = page.getByRole("toolbar", { name: "Formatting" });
    expect(await toolbar.count()).toBe(0);
    await perform(["[Shift+Control+ArrowRight]"]);
    await toolbar.waitFor();
    await toolbar.getByRole("button", { name: "Bold" }).click();
    await expectShown("Some **«plain»** words here.");
    expect(await toolbar.getByRole("button", { name: "Bold" }).getAttribute("aria-pressed")).toBe("true");
    await toolbar.getByRole("button", { name: "Quote" }).click();
    await page.waitForFunction(() =>
      (window as unknown as { __lirnLongNote: import("@codemirror/view").EditorView }).__lirnLongNote.state.doc
        .toString()
        .startsWith("> "),
    );
    await perform(["[End]"]);
    await toolbar.waitFor({ state: "detached" });
  });

  it("the palette's Strikethrough and Inline Code act on the long note", async () => {
    await load("Some «plain» words.");
    const palette = page.getByRole("dialog", { name: "Command palette" });
    for (const action of ["action:strikethrough", "action:code"]) {
      await page.keyboard.press("Control+k");
      await palette.waitFor();
      await page.keyboard.type(action === "action:code" ? "Inline Code" : "Strikethrough");
      await page.locator(`.command-palette__row[data-id="${action}"][data-selected="true"]`).waitFor();
      await page.keyboard.press("Enter");
      await palette.waitFor({ state: "detached" });
    }
    await expectShown("Some ~~`«plain»`~~ words.");
  });

  it("find paints its hits inside a drawn table, the current one apart", async () => {
    await load("| plum | b |\n| --- | --- |\n| x | Plum<br>plum |\n\n‸Intro plum.");
    await page.keyboard.press("Control+f");
    const bar = page.getByRole("search", { name: "Find in document" });
    await bar.waitFor();
    await page.keyboard.type("plum");
    await page.waitForFunction(() => document.querySelector(".lirn-find-bar__count")?.textContent?.includes("of 4"));
    const sizes = () =>
      page.evaluate(() => [
        CSS.highlights.get("lirn-find-table")?.size ?? 0,
        CSS.highlights.get("lirn-find-table-current")?.size ?? 0,
        (CSS.highlights.get("lirn-find-table-current") as unknown as Set<Range> | undefined)
          ?.values()
          .next()
          .value?.toString() ?? "",
      ]);
    await page.waitForFunction(() => (CSS.highlights.get("lirn-find-table")?.size ?? 0) === 3);
    expect(await sizes()).toEqual([3, 0, ""]);
    // Step on past the last hit, round to the first, in the table.
    await page.locator(".lirn-find-bar__input").press("Enter");
    await page.waitForFunction(() => (CSS.highlights.get("lirn-find-table-current")?.size ?? 0) === 1);
    expect((await sizes()).slice(0, 2)).toEqual([3, 1]);
    await bar.getByRole("button", { name: "Match case" }).click();
    await page.waitForFunction(() => (CSS.highlights.get("lirn-find-table")?.size ?? 0) === 2);
    await page.locator(".lirn-find-bar__input").press("Escape");
    await bar.waitFor({ state: "detached" });
    await page.waitForFunction(() => (CSS.highlights.get("lirn-find-table")?.size ?? 0) === 0);
  });

  it("no page errors", () => {
    expect(problems).toEqual([]);
  });
});
