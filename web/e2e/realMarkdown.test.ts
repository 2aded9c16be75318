// @vitest-environment node
// Markdown that nobody here wrote, through the real rich editor in headless
// Chromium: opening and closing writes nothing, and one character typed at
// the end of the first paragraph, then in a table cell, changes only the
// line it was typed in.
import { readdirSync, readFileSync } from "node:fs";
import type { Server } from "node:http";
import { join, resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildInto, fakeHostScript, launch, memoryFsScript, openWorkspacePage, serve } from "./harness";

const DIR = resolve(__dirname, "../test/fixtures/real");
const files = readdirSync(DIR)
  .filter((f) => f.endsWith(".md"))
  .sort();

let server: Server;
let origin: string;
let browser: Browser;
let page: Page;
const problems: string[] = [];
const pathOf = (name: string) => `/w/${name}`;

// One page for the whole sample, every file in its workspace: each test opens
// its file in a tab and closes the tab at the end.
beforeAll(async () => {
  const dist = await buildInto();
  ({ server, origin } = await serve(dist));
  browser = await launch();
  page = await (await browser.newContext()).newPage();
  page.setDefaultTimeout(30_000);
  page.on("pageerror", (e) => problems.push(String(e)));
  const entries = files.map((name) => ({ name, path: pathOf(name), isDirectory: false, mtimeMs: 1 }));
  await page.addInitScript(
    fakeHostScript({ read_workspace_tree: { entries, toolDirs: [] }, "plugin:fs|watch": 1, "plugin:fs|read_dir": [] }),
  );
  await page.addInitScript(
    memoryFsScript(Object.fromEntries(files.map((name) => [pathOf(name), readFileSync(join(DIR, name), "utf8")]))),
  );
  await openWorkspacePage(page, origin, `[data-path="${pathOf(files[0]!)}"]`);
}, 240_000);

afterAll(async () => {
  await browser?.close();
  server?.close();
});

const ACTIVE = ".editor-area__content[data-active='true'] .ProseMirror";
const FIRST_PARAGRAPHS = `${ACTIVE} > p`;

interface Write {
  path: string;
  contents: string;
}

const writes = (path: string) =>
  page.evaluate((p) => (window as unknown as { __writes: Write[] }).__writes.filter((w) => w.path === p), path);

// The quit handshake flushes every save: what is not written by quit_ready is never written.
async function quit(): Promise<void> {
  const count = () =>
    (window as unknown as { __hostCalls: { cmd: string }[] }).__hostCalls.filter((c) => c.cmd === "quit_ready").length;
  const before = await page.evaluate(count);
  await page.evaluate(() =>
    (window as unknown as { __hostFire: (e: string, p: unknown) => void }).__hostFire("lirn://prepare-quit", null),
  );
  await page.waitForFunction(
    (n) =>
      (window as unknown as { __hostCalls: { cmd: string }[] }).__hostCalls.filter((c) => c.cmd === "quit_ready")
        .length > n,
    before,
  );
}

// Where to click to put the caret on the last line of the first block that
// `selector` finds ending in plain text; null when there is none.
function lastLineOf(selector: string): { x: number; y: number } | null {
  for (const el of document.querySelectorAll(selector)) {
    const text = el.lastChild;
    if (!text || text.nodeType !== Node.TEXT_NODE || !text.textContent?.trim()) continue;
    el.scrollIntoView({ block: "center" });
    const range = document.createRange();
    const end = text.textContent.replace(/\s+$/, "").length;
    range.setStart(text, end - 1);
    range.setEnd(text, end);
    const rects = range.getClientRects();
    const r = rects[rects.length - 1];
    if (!r) continue;
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }
  return null;
}

// Types at the end of the block and waits for the save; the lines that differ.
interface LineChange {
  old: string[];
  now: string[];
  saved: string;
}

async function typeAtEnd(path: string, selector: string, before: string): Promise<LineChange | null> {
  const at = await page.evaluate(lastLineOf, selector);
  if (!at) return null;
  const count = (await writes(path)).length;
  await page.mouse.click(at.x, at.y);
  await page.keyboard.press("End");
  await page.keyboard.type("Z");
  await page.waitForFunction(
    ([p, n]) => (window as unknown as { __writes: Write[] }).__writes.filter((w) => w.path === p).length > n,
    [path, count] as const,
    { timeout: 30_000 },
  );
  await quit();
  const all = await writes(path);
  const saved = all[all.length - 1]!.contents;
  const a = before.split("\n");
  const b = saved.split("\n");
  let p = 0;
  while (p < a.length && a[p] === b[p]) p++;
  let s = 0;
  while (s < a.length - p && s < b.length - p && a[a.length - 1 - s] === b[b.length - 1 - s]) s++;
  return { old: a.slice(p, a.length - s), now: b.slice(p, b.length - s), saved };
}

describe("real Markdown files through the rich editor", () => {
  it("the sample holds at least 30 files, some with tables and one with CRLF endings", () => {
    const texts = files.map((f) => readFileSync(join(DIR, f), "utf8"));
    expect(texts.length).toBeGreaterThanOrEqual(30);
    expect(texts.filter((t) => /^\|?.*\|.*\n\|? *:?-+:? *\|/m.test(t)).length).toBeGreaterThanOrEqual(10);
    expect(texts.some((t) => t.includes("\r\n"))).toBe(true);
  });

  it.each(files)(
    "%s: open and close writes nothing; a character typed in a paragraph, then in a cell, changes only its line",
    async (name) => {
      const text = readFileSync(join(DIR, name), "utf8");
      const path = pathOf(name);
      try {
        await page.locator(`.lirn-tree-row[data-path="${path}"]`).click();
        await page.locator(`.lirn-tab[data-active='true']`, { hasText: name.replace(/\.md$/, "") }).waitFor();
        await page.locator(ACTIVE).waitFor();
        await quit();
        expect(await writes(path)).toEqual([]);

        let before = text;
        for (const selector of [FIRST_PARAGRAPHS, `${ACTIVE} table td > p`]) {
          const d = await typeAtEnd(path, selector, before);
          if (!d) continue;
          expect({ selector, old: d.old.length, now: d.now.length }).toEqual({ selector, old: 1, now: 1 });
          expect(d.now[0]).toContain("Z");
          if (selector.includes("td")) expect(d.old[0]).toContain("|");
          before = d.saved;
        }
        expect(problems).toEqual([]);
      } finally {
        // Close every tab, so that a failure leaves the next file a clean page.
        const open = page.locator(".lirn-tab:not([data-closing]) .lirn-tab__close");
        while ((await open.count()) > 0) await open.first().click();
        await page.locator(ACTIVE).waitFor({ state: "detached" });
      }
    },
    150_000,
  );
});
