// @vitest-environment node
// Golden-file runs: every fixture goes through the real rich editor in the
// production bundle in headless Chromium, and every write is watched.
import { readdirSync, readFileSync } from "node:fs";
import type { Server } from "node:http";
import { join, resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  buildInto,
  fakeHostScript,
  launch,
  memoryFsScript,
  openWorkspacePage,
  serve,
  STEP_TIMEOUT_MS,
} from "./harness";

const FIXTURES = resolve(__dirname, "../test/fixtures/markdown");
const fixtures = readdirSync(FIXTURES)
  .filter((f) => f.endsWith(".md"))
  .sort();
const read = (name: string) => readFileSync(join(FIXTURES, name), "utf8");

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

interface Opened {
  page: Page;
  problems: string[];
  close: () => Promise<void>;
}

async function openNote(name: string, text: string): Promise<Opened> {
  const path = `/w/${name}`;
  const tree = { entries: [{ name, path, isDirectory: false, mtimeMs: 1 }], toolDirs: [] };
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.addInitScript(
    fakeHostScript({ read_workspace_tree: tree, "plugin:fs|watch": 1, "plugin:fs|read_dir": [] }),
  );
  await page.addInitScript(memoryFsScript({ [path]: text }));
  await (await openWorkspacePage(page, origin, `[data-path="${path}"]`)).click();
  await page.locator(".editor-content__body .ProseMirror").waitFor();
  return { page, problems, close: () => context.close() };
}

const writes = (page: Page) =>
  page.evaluate(() => (window as unknown as { __writes: { path: string; contents: string }[] }).__writes);

// The quit handshake makes the editor emit its text and flushes every save:
// what it has not written by quit_ready, it never writes. Runs as often as needed.
const readyCount = () =>
  (window as unknown as { __hostCalls: { cmd: string }[] }).__hostCalls.filter((c) => c.cmd === "quit_ready").length;

async function quit(page: Page): Promise<void> {
  const before = await page.evaluate(readyCount);
  await page.evaluate(() =>
    (window as unknown as { __hostFire: (e: string, p: unknown) => void }).__hostFire("lirn://prepare-quit", null),
  );
  await page.waitForFunction(
    (count) =>
      (window as unknown as { __hostCalls: { cmd: string }[] }).__hostCalls.filter((c) => c.cmd === "quit_ready")
        .length > count,
    before,
  );
}

// The line range of the paragraph holding `marker`, in the original text.
function blockSpan(text: string, marker: string): [number, number] {
  const at = text.indexOf(marker);
  const start = text.lastIndexOf("\n\n", at);
  const s = start < 0 ? 0 : start + 2;
  const endBlank = text.slice(at).search(/\r?\n\r?\n|$/);
  return [s, at + endBlank];
}

function changedRegion(a: string, b: string): [number, number, number] {
  let p = 0;
  while (p < a.length && p < b.length && a[p] === b[p]) p++;
  let s = 0;
  while (s < a.length - p && s < b.length - p && a[a.length - 1 - s] === b[b.length - 1 - s]) s++;
  return [p, a.length - s, b.length - s];
}

// The paragraph each fixture's edit goes into.
const target: Record<string, string> = {
  "blank-runs.md": "After three blank lines.",
  "bom.md": "Second paragraph.",
  "bullets.md": "Middle paragraph.",
  "crlf-front-matter.md": "Body two.",
  "crlf.md": "Second paragraph.",
  "emphasis.md": "Second paragraph with",
  "escapes.md": "Plain paragraph to edit.",
  "figures.md": "Edit this paragraph.",
  "footnotes.md": "A paragraph to edit.",
  "front-matter-false-fence.md": "Paragraph.",
  "front-matter.md": "Second body paragraph.",
  "html-blocks.md": "Middle text.",
  "no-final-newline.md": "Second paragraph.",
  "reference-definitions.md": "Paragraph to edit.",
  "setext.md": "Another paragraph.",
  "table-cjk.md": "Table outro.",
  "tasks-wikilinks.md": "Edit me.",
};

describe("golden files through the rich editor", () => {
  it("every fixture has an edit target", () => {
    expect(fixtures.filter((f) => !(f in target))).toEqual([]);
  });

  it.each(fixtures)(
    "%s: no edit writes nothing; undo before the save writes nothing; one edit stays in its block",
    async (name) => {
      const text = read(name);
      const { page, problems, close } = await openNote(name, text);
      await quit(page);
      expect(await writes(page)).toEqual([]);

      const marker = target[name]!;
      await page
        .locator(".ProseMirror > p", { hasText: marker })
        .first()
        .click({ position: { x: 2, y: 4 } });
      await page.keyboard.press("Home");
      // Typing and undoing back to the text on disk writes nothing (unless a
      // slow machine saved the typed text in between: then the original once).
      await page.keyboard.type("Zq ");
      await page.keyboard.press("Control+z");
      await quit(page);
      const undone = await writes(page);
      expect(undone.length === 0 || (undone.length === 2 && undone[1]!.contents === text)).toBe(true);
      await page.evaluate(() => ((window as unknown as { __writes: unknown[] }).__writes.length = 0));
      await page.keyboard.type("Zq ");
      await page.waitForFunction(
        () =>
          (window as unknown as { __writes: { contents: string }[] }).__writes.some((w) => w.contents.includes("Zq ")),
        null,
        { timeout: 10_000 },
      );
      const typed = await writes(page);
      const saved = typed[typed.length - 1]!.contents;
      const [start, end] = blockSpan(text, marker);
      const [p, oldEnd, newEnd] = changedRegion(text, saved);
      expect(p).toBeGreaterThanOrEqual(start);
      expect(oldEnd).toBeLessThanOrEqual(end);
      expect(saved.slice(p, newEnd)).toContain("Zq");
      if (text.includes("\r\n")) expect(saved.replace(/\r\n/g, "")).not.toContain("\n");
      expect(saved.startsWith("\uFEFF")).toBe(text.startsWith("\uFEFF"));

      // Undo after the save restores the original bytes on disk.
      await page.keyboard.press("Control+z");
      await quit(page);
      const after = await writes(page);
      expect(after[after.length - 1]!.contents).toBe(text);
      expect(problems).toEqual([]);
      await close();
    },
    120_000,
  );

  it("a 600,000-character note loads in chunks, writes nothing, and an edit saves the whole note", async () => {
    const parts: string[] = [];
    for (let i = 0, length = 0; length < 600_000; i++) {
      const part =
        i % 25 === 0
          ? `## Section ${i}\n\n`
          : `Paragraph ${i} with *some* text and __bold__ words to fill the note up nicely.\n\n`;
      parts.push(part);
      length += part.length;
    }
    const text = parts.join("") + "The end.\n";
    expect(text.length).toBeGreaterThanOrEqual(600_000);
    const { page, problems, close } = await openNote("big.md", text);
    // Every fraction the page shows is recorded as it appears, however late
    // the test looks.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { __fractions: string[] }).__fractions = seen;
      const note = () => {
        const f = document.querySelector(".editor-content")?.getAttribute("data-hydrated-fraction") ?? null;
        if (f !== null && seen[seen.length - 1] !== f) seen.push(f);
      };
      note();
      new MutationObserver(note).observe(document.body, {
        subtree: true,
        childList: true,
        attributes: true,
        attributeFilter: ["data-hydrated-fraction"],
      });
    });
    await page.waitForFunction(
      () =>
        (window as unknown as { __fractions: string[] }).__fractions.length > 0 &&
        document.querySelector(".editor-content")?.getAttribute("data-hydrated-fraction") == null,
      null,
      { timeout: 60_000, polling: 100 },
    );
    const fractions = new Set(await page.evaluate(() => (window as unknown as { __fractions: string[] }).__fractions));
    expect(fractions.size).toBeGreaterThan(1);
    expect(Math.max(...[...fractions].map(Number))).toBeLessThanOrEqual(1);
    // Far blocks are placeholders; scrolling to the end draws the last ones.
    expect(await page.locator(".lirn-block-placeholder").count()).toBeGreaterThan(0);
    // Runs of full-width inline blocks, each ended by a plain block, and none
    // its own formatting context: the desktop's engine lays out every
    // top-level box again on each key and insert. Each still takes exactly
    // its estimated height.
    const boxes = await page.locator(".lirn-block-placeholder").evaluateAll((els) =>
      els.map((el) => {
        const s = getComputedStyle(el);
        const next = el.nextElementSibling;
        return {
          display: s.display,
          rest: `${s.contain} ${s.position} ${s.float}`,
          step: next?.classList.contains("lirn-block-placeholder")
            ? next.getBoundingClientRect().top - el.getBoundingClientRect().top - parseFloat(s.height)
            : 0,
        };
      }),
    );
    const blocks = boxes.filter((b) => b.display === "block").length;
    expect(blocks).toBeGreaterThan(0);
    expect(blocks * 32).toBeLessThan(boxes.length);
    expect(blocks + boxes.filter((b) => b.display === "inline-block").length).toBe(boxes.length);
    expect(new Set(boxes.map((b) => b.rest))).toEqual(new Set(["none static none"]));
    expect(Math.max(...boxes.map((b) => Math.abs(b.step)))).toBeLessThan(0.5);
    await page.waitForFunction(
      () => {
        const pane = document.querySelector<HTMLElement>(".editor-area__content[data-active='true']")!;
        pane.scrollTop = pane.scrollHeight;
        return [...document.querySelectorAll(".ProseMirror > p")].some((p) => p.textContent === "The end.");
      },
      null,
      { timeout: 20_000, polling: 100 },
    );
    await page.evaluate(() => {
      const pane = document.querySelector<HTMLElement>(".editor-area__content[data-active='true']")!;
      pane.scrollTop = 0;
    });
    await quit(page);
    expect(await writes(page)).toEqual([]);

    await page
      .locator(".ProseMirror > p")
      .first()
      .click({ position: { x: 2, y: 4 } });
    await page.keyboard.press("Home");
    await page.keyboard.type("Zq ");
    await page.waitForFunction(
      () =>
        (window as unknown as { __writes: { contents: string }[] }).__writes.some((w) => w.contents.includes("Zq ")),
      null,
      { timeout: 15_000 },
    );
    const all = await writes(page);
    const w = all[all.length - 1];
    expect(w!.contents).toBe(text.replace("Paragraph 1 ", "Zq Paragraph 1 "));
    expect(problems).toEqual([]);
    await close();
  }, 120_000);

  it("at a long note's end the text holds still, and a click at a line's right edge types there", async () => {
    const parts: string[] = [];
    for (let i = 0, length = 0; length < 400_000; i++) {
      const part = [
        `## Heading ${i}\n\n`,
        `- item ${i} a\n- item ${i} b with *em*\n  - nested ${i}\n\n`,
        `> quoted ${i} line one\n> still quoted **bold**\n\n`,
        "```js\nconst x" + i + " = 1;\nconsole.log(x" + i + ");\n```\n\n",
        `Paragraph ${i} with some words, a [link](http://example.com/${i}) and \`code\` to fill the note.\n\n`,
      ][i % 5]!;
      parts.push(part);
      length += part.length;
    }
    const text = parts.join("") + "The very end.\n";
    const { page, problems, close } = await openNote("end.md", text);
    await page.waitForFunction(
      () => {
        if (document.querySelector("[data-hydrated-fraction]")) return false;
        const pane = document.querySelector<HTMLElement>(".editor-area__content[data-active='true']")!;
        pane.scrollTop = pane.scrollHeight;
        return [...document.querySelectorAll(".ProseMirror > p")].some((p) => p.textContent === "The very end.");
      },
      null,
      { timeout: 60_000, polling: 200 },
    );
    // With no input the pane must not move: the window's own adjustments
    // once read as scrolls and flipped it between two shapes for good.
    await page.waitForTimeout(1_000);
    const moves = await page.evaluate(async () => {
      const pane = document.querySelector<HTMLElement>(".editor-area__content[data-active='true']")!;
      const seen: number[] = [];
      const note = () => seen.push(pane.scrollTop);
      pane.addEventListener("scroll", note);
      await new Promise((r) => setTimeout(r, 2_000));
      pane.removeEventListener("scroll", note);
      return seen;
    });
    expect(moves).toEqual([]);
    const line = await page.evaluate(() => {
      const p = [...document.querySelectorAll(".ProseMirror > p")].find((e) => e.textContent === "The very end.")!;
      const r = p.getBoundingClientRect();
      return { x: r.right - 2, y: (r.top + r.bottom) / 2 };
    });
    await page.mouse.click(line.x, line.y);
    await page.keyboard.type(" Zq", { delay: 40 });
    await page.waitForFunction(
      () => (window as unknown as { __writes: { contents: string }[] }).__writes.some((w) => w.contents.includes("Zq")),
      null,
      { timeout: 15_000 },
    );
    const all = await writes(page);
    expect(all[all.length - 1]!.contents).toBe(text.replace("The very end.\n", "The very end. Zq\n"));
    expect(problems).toEqual([]);
    await close();
  }, 120_000);

  it("closing the tab of a long note while it loads saves the whole note with the edit", async () => {
    const parts: string[] = [];
    for (let i = 0, length = 0; length < 300_000; i++) {
      const part = `Paragraph ${i} with plain words to fill the note.\n\n`;
      parts.push(part);
      length += part.length;
    }
    const text = parts.join("");
    const { page, problems, close } = await openNote("loading.md", text);
    await page.locator(".editor-content[data-hydrated-fraction]").waitFor();
    await page
      .locator(".ProseMirror > p")
      .first()
      .click({ position: { x: 2, y: 4 } });
    await page.keyboard.press("Home");
    await page.keyboard.type("Zq ");
    await page.locator(".lirn-tab__close").first().click();
    await page.waitForFunction(
      () =>
        (window as unknown as { __writes: { contents: string }[] }).__writes.some((w) => w.contents.includes("Zq ")),
      null,
      { timeout: 20_000 },
    );
    const all = await writes(page);
    expect(all[all.length - 1]!.contents).toBe("Zq " + text);
    expect(problems).toEqual([]);
    await close();
  }, 120_000);
});
