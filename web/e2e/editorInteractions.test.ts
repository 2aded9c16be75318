// @vitest-environment node
// The slash menu and the find bar in the production bundle, in headless
// Chromium, with real key presses.
import type { Server } from "node:http";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { buildInto, fakeHostScript, launch, openWorkspacePage, serve, STEP_TIMEOUT_MS } from "./harness";

let server: Server;
let origin: string;
let browser: Browser;

beforeAll(async () => {
  const dist = await buildInto();
  ({ server, origin } = await serve(dist));
  browser = await launch();
}, 180_000);

afterAll(async () => {
  await browser?.close();
  server?.close();
});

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

// Resolves after the page drew two more frames.
const nextFrames = (page: Page) =>
  page.evaluate(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));

async function open(text: string): Promise<{ page: Page; problems: string[] }> {
  const path = "/w/note.md";
  const tree = { entries: [{ name: "note.md", path, isDirectory: false, mtimeMs: 1 }], toolDirs: [] };
  const page = await (await browser.newContext()).newPage();
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.addInitScript(
    fakeHostScript({ read_workspace_tree: tree, "plugin:fs|watch": 1, "plugin:fs|read_dir": [] }),
  );
  await page.addInitScript(memoryFs({ [path]: text }));
  await (await openWorkspacePage(page, origin, `[data-path="${path}"]`)).click();
  await page.locator(".editor-content__body .ProseMirror").waitFor();
  return { page, problems };
}

it("the slash menu opens on /ta, runs Table, and stays shut for a/", async () => {
  const { page, problems } = await open("First line\n");
  const editor = page.locator(".editor-content__body .ProseMirror");
  await editor.click();
  await page.keyboard.press("End");
  await page.keyboard.type(" a/");
  // The menu would open as the slash is drawn: look once it is.
  await page.waitForFunction(() =>
    document.querySelector(".editor-content__body .ProseMirror")?.textContent?.includes(" a/"),
  );
  await nextFrames(page);
  expect(await page.locator(".slash-menu").count()).toBe(0);
  await page.keyboard.press("Enter");
  await page.keyboard.type("/ta");
  const menu = page.locator(".slash-menu");
  await menu.waitFor();
  expect(await menu.locator('[data-command="table"]').count()).toBe(1);
  const box = await menu.boundingBox();
  expect(box?.width).toBe(292);
  for (;;) {
    const focused = await menu.locator('[data-focused="true"]').getAttribute("data-command");
    if (focused === "table") break;
    await page.keyboard.press("ArrowDown");
  }
  await page.keyboard.press("Enter");
  await editor.locator(".tableFrame .tableWrapper table").waitFor();
  await page.keyboard.type("H");
  expect(await editor.locator("th").first().textContent()).toBe("H");
  await page.keyboard.type(" /");
  await menu.waitFor();
  const groups = await menu.locator(".slash-menu__heading").allTextContents();
  expect(groups[0]).toBe("Table");
  expect(await menu.locator('[data-command="table-add-row-above"]').count()).toBe(0);
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });
  expect(problems).toEqual([]);
}, 120_000);

it("Ctrl+F opens the find bar, counts and highlights matches, Enter steps, Escape closes", async () => {
  const { page, problems } = await open("One apple here.\n\nTwo apples there, apple.\n");
  await page.locator(".editor-content__body .ProseMirror").click();
  await page.keyboard.press("Control+f");
  const bar = page.getByRole("search", { name: "Find in document" });
  await bar.waitFor();
  await page.keyboard.type("APPLE");
  await page.waitForFunction(() => document.querySelector(".lirn-find-bar__count")?.textContent?.includes("of 3"));
  expect(await page.locator(".ProseMirror-search-match").count()).toBe(3);
  expect(await page.locator(".ProseMirror-active-search-match").count()).toBe(1);
  const counter = bar.locator(".lirn-find-bar__count");
  const first = await counter.textContent();
  await page.keyboard.press("Enter");
  expect(await counter.textContent()).not.toBe(first);
  await bar.getByRole("button", { name: "Match case" }).click();
  await page.waitForFunction(() => document.querySelector(".lirn-find-bar__count")?.textContent === "No matches");
  await page.locator(".lirn-find-bar__input").press("Escape");
  await bar.waitFor({ state: "detached" });
  expect(await page.locator(".ProseMirror-search-match").count()).toBe(0);
  expect(problems).toEqual([]);
}, 120_000);

it("a right click in the editor shows our menu, not the web view's", async () => {
  const { page } = await open("Some words\n");
  const editor = page.locator(".editor-content__body .ProseMirror");
  await editor.click({ button: "right" });
  const menu = page.getByRole("menu");
  await menu.waitFor();
  expect(await menu.getByRole("menuitem").allTextContents()).toEqual(
    expect.arrayContaining([expect.stringContaining("Paste"), expect.stringContaining("Select All")]),
  );
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });
}, 120_000);

it("a footnote reference leads to its definition, and a click after the definition's text returns to that reference", async () => {
  const { page, problems } = await open("First[^a] and second[^a] uses.\n\n[^a]: The note text.\n");
  const refs = page.locator('sup[data-type="footnote_reference"]');
  await refs.nth(1).click();
  await page.locator(".footnote-arrived").waitFor();
  // Just right of the definition's last character, on its line.
  const spot = await page.evaluate(() => {
    const dd =
      document.querySelector('[data-type="footnote_definition"] dd') ??
      document.querySelector('[data-type="footnote_definition"]')!;
    const walker = document.createTreeWalker(dd, NodeFilter.SHOW_TEXT);
    let last: Text | null = null;
    for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.nodeValue) last = n as Text;
    const r = document.createRange();
    r.setStart(last!, last!.length - 1);
    r.setEnd(last!, last!.length);
    const box = r.getBoundingClientRect();
    return { x: box.right + 4, y: box.top + box.height / 2 };
  });
  await page.mouse.click(spot.x, spot.y);
  await page.locator(".footnote-returned").waitFor();
  const returnedIndex = await page.evaluate(() =>
    [...document.querySelectorAll('sup[data-type="footnote_reference"]')].findIndex((s) =>
      s.classList.contains("footnote-returned"),
    ),
  );
  expect(returnedIndex).toBe(1);
  await refs.first().hover();
  await page.locator(".footnote-card").waitFor();
  expect(await page.locator(".footnote-card").textContent()).toContain("The note text.");
  expect(problems).toEqual([]);
}, 120_000);

it("a match far down the note is scrolled into the band below the top and above the bottom", async () => {
  const lines = Array.from({ length: 200 }, (_, i) => (i === 180 ? "Here is the needle." : `Filler paragraph ${i}.`));
  const { page } = await open(lines.join("\n\n") + "\n");
  await page.locator(".editor-content__body .ProseMirror").click();
  await page.keyboard.press("Control+Home");
  await page.keyboard.press("Control+f");
  await page.keyboard.type("needle");
  await page.locator(".ProseMirror-active-search-match").waitFor();
  const measure = () =>
    page.evaluate(() => {
      const pane = document.querySelector(".editor-area__content")!.getBoundingClientRect();
      const m = document.querySelector(".ProseMirror-active-search-match")!.getBoundingClientRect();
      return { top: m.top - pane.top, bottom: pane.bottom - m.bottom };
    });
  // Read once the scrolling has come to rest: the same place two frames apart.
  let where = await measure();
  await expect
    .poll(async () => {
      const before = where;
      await nextFrames(page);
      where = await measure();
      return where.top === before.top && where.bottom === before.bottom;
    })
    .toBe(true);
  expect(where.top).toBeGreaterThanOrEqual(64);
  expect(where.bottom).toBeGreaterThanOrEqual(48);
}, 120_000);

it("arrows select a figure and reach the gap between two; the gap caret sits between them and typing there saves a paragraph", async () => {
  const { page, problems } = await open(
    'Intro\n\n$$\nx\n$$\n\n```svg\n<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"/>\n```\n\nEnd\n',
  );
  const editor = page.locator(".editor-content__body .ProseMirror");
  await editor.locator("p", { hasText: "Intro" }).click();
  await page.keyboard.press("End");
  await page.keyboard.press("ArrowDown");
  expect(await editor.locator(".ProseMirror-selectednode").count()).toBe(1);
  await page.keyboard.press("ArrowRight");
  const gap = editor.locator(".ProseMirror-gapcursor");
  await gap.waitFor({ state: "attached" });
  expect(await gap.evaluate((el) => getComputedStyle(el).display)).toBe("block");
  const caret = await gap.evaluate((el) => {
    const bar = getComputedStyle(el, "::after");
    const own = el.getBoundingClientRect().top;
    return {
      prevBottom: el.previousElementSibling!.getBoundingClientRect().bottom,
      nextTop: el.nextElementSibling!.getBoundingClientRect().top,
      top: own + parseFloat(bar.top),
      height: parseFloat(bar.height),
    };
  });
  expect(caret.height).toBe(18);
  expect(Math.abs(caret.top + 9 - (caret.prevBottom + caret.nextTop) / 2)).toBeLessThanOrEqual(1);
  await page.keyboard.type("hi");
  await page.waitForFunction(
    () => (window as unknown as { __writes: string[] }).__writes.some((w) => w.includes("hi")),
    null,
    { timeout: 5000 },
  );
  const writes = await page.evaluate(() => (window as unknown as { __writes: string[] }).__writes);
  expect(writes[writes.length - 1]).toBe(
    'Intro\n\n$$\nx\n$$\n\nhi\n\n```svg\n<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"/>\n```\n\nEnd\n',
  );
  expect(problems).toEqual([]);
}, 120_000);

it("list markers sit beside their text: marker and first line share a baseline", async () => {
  const long = "a long item whose text wraps over more than one line in the note pane ".repeat(3);
  const { page, problems } = await open(
    `- bullet one\n- ${long}\n\n1. first\n2. second\n\n- [ ] open task\n- [x] done task\n`,
  );
  const editor = page.locator(".editor-content__body .ProseMirror");
  await editor.locator(".milkdown-list-item-block").nth(5).waitFor();
  const items = await editor.locator(".milkdown-list-item-block").evaluateAll((blocks) =>
    blocks.map((block) => {
      const label = block.querySelector(".label-wrapper")!.getBoundingClientRect();
      const text = block.querySelector(".children p")!.firstChild!;
      const range = document.createRange();
      range.setStart(text, 0);
      range.setEnd(text, 1);
      const line = range.getBoundingClientRect();
      return {
        text: text.textContent!.slice(0, 12),
        label: { left: label.left, right: label.right, top: label.top, bottom: label.bottom },
        line: { left: line.left, top: line.top, bottom: line.bottom },
      };
    }),
  );
  expect(items).toHaveLength(6);
  for (const item of items) {
    // Beside the text, and on its first line: the marker's box lies within
    // the first line's box and ends where that line's glyphs end.
    expect(item.label.right, item.text).toBeLessThanOrEqual(item.line.left);
    expect(item.label.top, item.text).toBeGreaterThanOrEqual(item.line.top - 3);
    expect(item.label.bottom, item.text).toBeLessThanOrEqual(item.line.bottom + 3);
  }
  // Text markers ("•", "1.") share the first line's baseline exactly.
  const glyphs = await editor.locator(".milkdown-list-item-block").evaluateAll((blocks) =>
    blocks.slice(0, 4).map((block) => {
      const probe = (host: Element, before: Node | null) => {
        const mark = document.createElement("span");
        mark.style.cssText = "display:inline-block;width:0;height:0;vertical-align:baseline";
        host.insertBefore(mark, before);
        const y = mark.getBoundingClientRect().bottom;
        mark.remove();
        return y;
      };
      const label = block.querySelector(".label-wrapper .label")!;
      const para = block.querySelector(".children p")!;
      return { marker: probe(label, null), text: probe(para, para.firstChild) };
    }),
  );
  for (const g of glyphs) expect(Math.abs(g.marker - g.text)).toBeLessThanOrEqual(1);
  expect(problems).toEqual([]);
}, 120_000);
