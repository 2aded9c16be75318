// @vitest-environment node
// A long note (threshold lowered) in the production bundle in headless
// Chromium: its front matter as properties, an image, a highlighted code
// block and a math block edited in place, with every write watched.
import type { Server } from "node:http";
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

const DOT =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

const NOTE = [
  "---",
  "title: Plan",
  "# who reads it",
  "owner: 'Ana'",
  "---",
  "# Heading",
  "",
  "Intro paragraph.",
  "",
  "![Chart](assets/chart.png)",
  "",
  `![Dot](${DOT})`,
  "",
  "```js",
  "const answer = 42;",
  "```",
  "",
  "$$",
  "x^2",
  "$$",
  "",
  "Last paragraph.",
  "",
].join("\n");

const writes = (page: Page) =>
  page.evaluate(() => (window as unknown as { __writes: { contents: string }[] }).__writes.map((w) => w.contents));
const waitForWrites = (page: Page, n: number) =>
  page.waitForFunction((k) => (window as unknown as { __writes: unknown[] }).__writes.length >= k, n);

async function openLongNote(name: string, text: string) {
  const path = `/w/${name}`;
  const tree = { entries: [{ name, path, isDirectory: false, mtimeMs: 1 }], toolDirs: [] };
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.addInitScript(
    fakeHostScript({
      read_workspace_tree: tree,
      "plugin:fs|watch": 1,
      "plugin:fs|read_dir": [],
      resolve_local_image: "/w/assets/chart.png",
    }),
  );
  await page.addInitScript(
    memoryFsScript({ [path]: text }, { setup: `localStorage.setItem("lirn.longNoteBlocks", "2");` }),
  );
  await (await openWorkspacePage(page, origin, `[data-path="${path}"]`)).click();
  await page.locator(".long-note .cm-content").waitFor();
  return { page, problems, close: () => context.close() };
}

describe("long note blocks", () => {
  it("shows properties, images, highlighted code, and writes only the edited bytes of a property and a math block", async () => {
    const { page, problems, close } = await openLongNote("plan.md", NOTE);
    expect(await page.locator(".ProseMirror").count()).toBe(0);

    // The front matter as two fields; the note's text holds no "---" block.
    const panel = page.locator(".long-note-shell .md-properties");
    await expect.poll(() => panel.locator(".md-properties__count").textContent()).toBe("2");
    await expect
      .poll(() => panel.locator(".field-editor__row").allTextContents())
      .toEqual([expect.stringContaining("title"), expect.stringContaining("owner")]);
    expect(await page.evaluate(() => window.__lirnLongNote!.state.doc.toString().startsWith("# Heading"))).toBe(true);

    // The workspace image is checked by the native side before it loads; the data image is drawn.
    await page.locator(".long-note .lirn-image").first().waitFor();
    const calls = await page.evaluate(() =>
      (window as unknown as { __hostCalls: { cmd: string; args: unknown }[] }).__hostCalls
        .filter((c) => c.cmd === "resolve_local_image")
        .map((c) => c.args),
    );
    expect(calls).toContainEqual({ resourceRoot: "/w", targetPath: "/w/assets/chart.png" });
    await page.waitForFunction(() =>
      [...document.querySelectorAll<HTMLImageElement>(".long-note .lirn-image img")].some(
        (i) => i.alt === "Dot" && i.complete && i.naturalWidth === 1,
      ),
    );
    expect(await page.locator(".long-note .cm-line").filter({ hasText: "![" }).count()).toBe(0);

    // Code tokens carry the shared highlight classes.
    await expect.poll(() => page.locator(".long-note .cm-line .token.keyword").first().textContent()).toBe("const");
    expect(await page.locator(".long-note .cm-line .token.number").first().textContent()).toBe("42");

    // A property edit saves at once and changes only its line.
    await panel.locator(".field-editor__row", { hasText: "title" }).locator(".field-editor__value").click();
    await panel.locator(".field-editor__input").fill("Road");
    await panel.locator(".field-editor__input").press("Enter");
    await waitForWrites(page, 1);
    const afterProperty = NOTE.replace("title: Plan", "title: Road");
    expect(await writes(page)).toEqual([afterProperty]);

    // The math block opens its source; leaving writes the edited body only.
    await page.locator(".ln-block--BlockMath .lirn-math").click();
    const input = page.locator(".ln-block--BlockMath .source-block-editor__input");
    await input.waitFor();
    expect(await input.inputValue()).toBe("x^2");
    await input.fill("y^{3}");
    await page.locator(".long-note .cm-line", { hasText: "Intro paragraph." }).click();
    await waitForWrites(page, 2);
    const all = await writes(page);
    expect(all[all.length - 1]).toBe(afterProperty.replace("$$\nx^2\n$$", () => "$$\ny^{3}\n$$"));
    await page.locator(".ln-block--BlockMath .katex").waitFor();
    expect(await page.locator(".ln-block--BlockMath .source-block-editor").count()).toBe(0);
    expect(problems).toEqual([]);
    await close();
  }, 120_000);

  it("a formula opens in the formula pop-up and an arrow key opens a math block; only edits are written", async () => {
    const text = "Area $\\pi r^2$ here.\n\nSecond paragraph.\n\n$$\nE = mc^2\n$$\n\nEnd.\n";
    const { page, problems, close } = await openLongNote("formulas.md", text);
    await page.locator(".long-note .cm-line .lirn-math").click();
    const input = page.locator(".math-editor__input");
    await input.waitFor();
    expect(await input.inputValue()).toBe("\\pi r^2");
    await input.fill("\\pi d");
    await input.press("Enter");
    await waitForWrites(page, 1);
    const edited = text.replace("$\\pi r^2$", () => "$\\pi d$");
    expect(await writes(page)).toEqual([edited]);

    // Down from the paragraph above enters the block; Escape leaves it unchanged and writes nothing.
    await page.locator(".long-note .cm-line", { hasText: "Second paragraph." }).click();
    await page.keyboard.press("End");
    await page.keyboard.press("ArrowDown");
    const source = page.locator(".ln-block--BlockMath .source-block-editor__input");
    await source.waitFor();
    expect(await source.inputValue()).toBe("E = mc^2");
    await source.press("Escape");
    await page.locator(".ln-block--BlockMath .source-block-editor").waitFor({ state: "detached" });
    await page.keyboard.type("!");
    await waitForWrites(page, 2);
    const all = await writes(page);
    expect(all).toHaveLength(2);
    expect(all[1]).toBe(edited.replace("End.", "!End."));
    expect(problems).toEqual([]);
    await close();
  }, 120_000);
});
