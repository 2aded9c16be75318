// @vitest-environment node
// The merge review of a long note in the production bundle in headless
// Chromium: an outside version lands on disk while keys are typed.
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

const PATH = "/w/long.md";
// Enough paragraphs that the ones under test sit below the banner.
const NOTE = Array.from({ length: 14 }, (_, i) => `Line ${i + 1}.`).join("\n\n") + "\n";

// window.__outside(text) is another program writing the note; window.__disk() reads it.
const outsideWriter = `
  window.__disk = () => window.__files[${JSON.stringify(PATH)}];
  window.__outside = (contents) => {
    window.__files[${JSON.stringify(PATH)}] = contents;
    window.__mtimes[${JSON.stringify(PATH)}] += 1;
  };`;

async function openLongNote(): Promise<{ page: Page; problems: string[]; close: () => Promise<void> }> {
  const tree = { entries: [{ name: "long.md", path: PATH, isDirectory: false, mtimeMs: 1 }], toolDirs: [] };
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  // A low block threshold makes this small note a long one.
  await page.addInitScript(() => localStorage.setItem("lirn.longNoteBlocks", "3"));
  await page.addInitScript(
    fakeHostScript({ read_workspace_tree: tree, "plugin:fs|watch": 1, "plugin:fs|read_dir": [] }),
  );
  await page.addInitScript(memoryFsScript({ [PATH]: NOTE }, { setup: outsideWriter }));
  await (await openWorkspacePage(page, origin, `[data-path="${PATH}"]`)).click();
  await page.locator(".long-note .cm-content").waitFor();
  return { page, problems, close: () => context.close() };
}

const line = (page: Page, text: string) => page.locator(".long-note .cm-line", { hasText: text });
const lastWrite = (page: Page) =>
  page.evaluate(() => (window as unknown as { __writes: { contents: string }[] }).__writes.at(-1)?.contents ?? null);

// Types at the end of a line with real keys, after the other program wrote.
async function typeWhileChanged(page: Page, at: string, typed: string, outside: string): Promise<void> {
  await page.evaluate((text) => (window as unknown as { __outside: (t: string) => void }).__outside(text), outside);
  await line(page, at).click();
  await page.keyboard.press("End");
  await page.keyboard.type(typed);
}

describe("merge review in a long note", () => {
  it("Show changes marks the new version's changes; Before puts one back, Now keeps the deletion", async () => {
    const { page, problems, close } = await openLongNote();
    await typeWhileChanged(
      page,
      "Line 10.",
      " Mine.",
      NOTE.replace("Line 8.", "Line 8, theirs.").replace("\n\nLine 14.", ""),
    );
    const banner = page.locator(".failure-banner", {
      hasText: "A new version came in while you were writing. Both are kept.",
    });
    await banner.getByRole("button", { name: "Show changes" }).click();
    await page.locator(".failure-banner", { hasText: "The new version changed 2 places." }).waitFor();
    await line(page, "Line 8, theirs.").and(page.locator(".lirn-change")).waitFor();
    const deleted = page.locator(".long-note .lirn-change.lirn-conflict--deleted");
    expect(await deleted.textContent()).toBe("The new version deleted this.");

    // The card of the changed line, its old text previewed in the note.
    await line(page, "Line 8, theirs.").click();
    const card = page.locator(".conflict-card[data-kind='change']");
    await card.waitFor();
    await card.locator("[data-side='left']").hover();
    const preview = page.locator(".long-note .lirn-change.lirn-conflict--preview");
    await preview.locator("p", { hasText: "Line 8." }).waitFor();
    await card.locator("[data-side='left']").click();
    await line(page, "Line 8.").and(page.locator(".cm-line:not(.lirn-change)")).waitFor();
    expect(await preview.count()).toBe(0);

    await page.locator(".failure-banner", { hasText: "The new version changed one place." }).waitFor();
    await deleted.click();
    await card.waitFor();
    await card.locator("[data-side='right']").click();
    await page.locator(".failure-banner").waitFor({ state: "detached" });
    await page.waitForFunction(() =>
      (window as unknown as { __writes: { contents: string }[] }).__writes.at(-1)?.contents.includes("Line 8.\n"),
    );
    expect(await lastWrite(page)).toBe(NOTE.replace("Line 10.", "Line 10. Mine.").replace("\n\nLine 14.", ""));
    expect(problems).toEqual([]);
    await close();
  });

  it("a place deleted on this side shows its note; the card's new version previews and then fills it", async () => {
    const { page, problems, close } = await openLongNote();
    await page.evaluate(
      (text) => (window as unknown as { __outside: (t: string) => void }).__outside(text),
      NOTE.replace("Line 8.", "Line 8, theirs."),
    );
    // Delete "Line 8." and the blank line after it with real keys.
    await line(page, "Line 8.").click();
    await page.keyboard.press("Home");
    await page.keyboard.down("Shift");
    for (let i = 0; i < 2; i++) await page.keyboard.press("ArrowDown");
    await page.keyboard.up("Shift");
    await page.keyboard.press("Delete");
    await page.locator(".failure-banner", { hasText: "One place changed while you were writing." }).waitFor();
    const note = page.locator(".long-note .lirn-conflict.lirn-conflict--deleted");
    expect(await note.textContent()).toBe("You deleted this; the new version changed it.");

    await note.click();
    const card = page.locator(".conflict-card[data-kind='conflict']");
    await card.waitFor();
    expect(await card.locator("[data-side='left']").textContent()).toContain("You deleted this.");
    await card.locator("[data-side='right']").hover();
    await page.locator(".long-note .lirn-conflict--preview p", { hasText: "Line 8, theirs." }).waitFor();
    await card.locator("[data-side='right']").click();
    await line(page, "Line 8, theirs.").waitFor();
    await page.locator(".failure-banner", { hasText: "Settled and saved." }).waitFor();
    // The new version is what the disk holds already: nothing to write.
    expect(await page.evaluate(() => (window as unknown as { __disk: () => string }).__disk())).toBe(
      NOTE.replace("Line 8.", "Line 8, theirs."),
    );
    expect(await lastWrite(page)).toBeNull();
    expect(problems).toEqual([]);
    await close();
  });
});
