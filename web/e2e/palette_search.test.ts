// @vitest-environment node
// The palette, the shortcut sheet and the sidebar search in the production
// bundle, in Chromium, over a scripted host.
import type { Server } from "node:http";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildInto, fakeHostScript, launch, openWorkspacePage, serve, STEP_TIMEOUT_MS } from "./harness";

let server: Server;
let origin: string;
let browser: Browser;

beforeAll(async () => {
  const dist = await buildInto();
  ({ server, origin } = await serve(dist));
  browser = await launch();
}, 120_000);

afterAll(async () => {
  await browser?.close();
  server?.close();
});

const tree = {
  entries: [
    {
      name: "notes",
      path: "/w/notes",
      isDirectory: true,
      children: [{ name: "plan.md", path: "/w/notes/plan.md", isDirectory: false, mtimeMs: 1 }],
    },
    { name: "Readme.md", path: "/w/Readme.md", isDirectory: false, mtimeMs: 1 },
  ],
  toolDirs: [],
};
const ready = { workspace: "/w", generation: 1, revision: 2, state: "ready", documentCount: 2, degradedReason: null };
const hits = [
  {
    path: "/w/notes/plan.md",
    name: "plan.md",
    snippet: "the plan & <script>x</script>",
    matchedTerms: ["plan"],
    score: 2,
  },
  { path: "/w/Readme.md", name: "Readme.md", snippet: "see the plan amp", matchedTerms: ["plan", "amp"], score: 1 },
];

async function open(workspaceTree: unknown = tree) {
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.addInitScript(
    fakeHostScript({
      read_workspace_tree: workspaceTree,
      "plugin:fs|read_text_file": "# Readme\nhello",
      "plugin:fs|read_dir": [],
      "plugin:fs|watch": 1,
      "plugin:fs|exists": true,
      workspace_index_open: ready,
      workspace_index_search: hits,
    }),
  );
  await openWorkspacePage(page, origin);
  return { page, problems, close: () => context.close() };
}

describe("palette and search in a real browser", () => {
  it("ranks actions, shows key caps as words, runs an action and switches to files mode", async () => {
    const { page, problems, close } = await open();
    await page.keyboard.press("Control+k");
    const palette = page.getByRole("dialog", { name: "Command palette" });
    await palette.waitFor();
    await page.keyboard.type("side");
    await page.locator('.command-palette__row[data-id="action:toggle-sidebar"][data-selected="true"]').waitFor();
    expect(await page.locator(".command-palette__row").first().locator("kbd").allInnerTexts()).toEqual(["Ctrl", "\\"]);
    await page.keyboard.press("Enter");
    await palette.waitFor({ state: "detached" });
    expect(await page.locator(".lirn-shell").getAttribute("data-sidebar-open")).toBe("false");
    await page.keyboard.press("Control+\\");

    await page.keyboard.press("Control+k");
    await page.keyboard.type("theme");
    expect(await page.locator('.command-palette__row[data-id="action:toggle-theme"] kbd').allInnerTexts()).toEqual([
      "Ctrl",
      "Shift",
      "L",
    ]);
    await page.keyboard.press("Control+p");
    await page.getByRole("dialog", { name: "Open workspace or file" }).waitFor();
    expect(await page.locator(".command-palette__input").inputValue()).toBe("");
    await page.keyboard.type("plan");
    await page.locator('.command-palette__row[data-id="file:/w/notes/plan.md"]').waitFor();
    await page.keyboard.press("Enter");
    await page.locator('[role="tab"][aria-selected="true"]').waitFor();
    expect(await page.locator('[role="tab"][aria-selected="true"]').innerText()).toContain("plan");

    await page.keyboard.press("Control+/");
    const sheet = page.getByRole("dialog", { name: "Keyboard shortcuts" });
    await sheet.waitFor();
    expect(await page.locator(".shortcut-sheet h3").allInnerTexts()).toEqual(["Navigation", "Files", "Tabs", "Panels"]);
    const copy = page.locator(".shortcut-sheet__row", { hasText: "Copy file path" });
    expect(await copy.locator("kbd").allInnerTexts()).toEqual(["Ctrl", "Alt", "P"]);
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached" });
    expect(problems).toEqual([]);
    await close();
  });

  it("shows name hits first, then content hits with escaped, highlighted snippets", async () => {
    const { page, problems, close } = await open();
    const search = page.getByRole("searchbox", { name: "Search w" });
    await search.fill("p");
    await page.locator('.search-results__hit[data-path="/w/notes/plan.md"]').waitFor();
    expect(await page.locator(".search-results__snippet").count()).toBe(0);

    await search.fill("pl");
    await page.locator(".search-results__snippet").first().waitFor();
    expect(
      await page.locator(".search-results__hit").evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.path)),
    ).toEqual(["/w/notes/plan.md", "/w/Readme.md"]);
    const html = await page.locator(".search-results__snippet").evaluateAll((els) => els.map((e) => e.innerHTML));
    expect(html[0]).toBe('the <mark class="search-results__mark">plan</mark> &amp; &lt;script&gt;x&lt;/script&gt;');
    expect(html[1]).toBe(
      'see the <mark class="search-results__mark">plan</mark> <mark class="search-results__mark">amp</mark>',
    );
    expect(await page.evaluate(() => document.querySelectorAll(".search-results script").length)).toBe(0);

    await search.fill("z"); // one character: names only, and none match
    await page.getByText("No matches").waitFor();
    expect(problems).toEqual([]);
    await close();
  });

  it("a filter matching hundreds of names draws only the hits in view, and scrolling shows each once, in order", async () => {
    const count = 600;
    const many = Array.from({ length: count }, (_, i) => {
      const name = `note-${String(i).padStart(4, "0")}.md`;
      return { name, path: `/w/${name}`, isDirectory: false, mtimeMs: 1 };
    });
    const { page, problems, close } = await open({ entries: many, toolDirs: [] });
    await page.getByRole("searchbox", { name: "Search w" }).fill("e");
    await page.locator(".search-results__hit").first().waitFor();
    const seen: string[] = [];
    let most = 0;
    for (let step = 0; step < 400; step++) {
      const { paths, atEnd } = await page.evaluate(() => {
        const tree = document.querySelector<HTMLElement>(".lirn-tree")!;
        const box = tree.getBoundingClientRect();
        const hits = [...document.querySelectorAll<HTMLElement>(".search-results__hit")]
          .map((h) => ({ path: h.dataset.path!, top: h.getBoundingClientRect().top }))
          .filter((h) => h.top >= box.top && h.top < box.bottom)
          .sort((a, b) => a.top - b.top);
        const atEnd = tree.scrollTop + tree.clientHeight >= tree.scrollHeight - 1;
        tree.scrollTop += tree.clientHeight - 40;
        return { paths: hits.map((h) => h.path), atEnd };
      });
      if (step % 5 === 0) most = Math.max(most, await page.locator(".search-results__hit").count());
      for (const p of paths) if (seen[seen.length - 1] !== p && !seen.includes(p)) seen.push(p);
      if (atEnd) break;
      // Drawing follows the scroll a frame or so later.
      await page.waitForFunction(() => {
        const tree = document.querySelector<HTMLElement>(".lirn-tree")!;
        const box = tree.getBoundingClientRect();
        const rects = [...document.querySelectorAll<HTMLElement>(".search-results__hit")].map((h) =>
          h.getBoundingClientRect(),
        );
        return (
          rects.some((r) => r.top <= box.top + 1 && r.bottom > box.top) &&
          rects.some((r) => r.bottom >= box.bottom - 1 || r.bottom >= tree.scrollHeight - tree.scrollTop + box.top - 60)
        );
      });
    }
    expect(most).toBeLessThan(120);
    expect(seen).toHaveLength(count);
    const ordered = [...seen].sort();
    expect(seen[0] === ordered[0] ? seen : [...seen].reverse()).toEqual(ordered);
    expect(problems).toEqual([]);
    await close();
  }, 120_000);

  it("a folder of thousands of files draws only the rows in view; keys, reveal and scrolling reach every row", async () => {
    const files = Array.from({ length: 3000 }, (_, i) => {
      const name = `note-${String(i).padStart(4, "0")}.md`;
      return { name, path: `/w/big/${name}`, isDirectory: false, mtimeMs: 1 };
    });
    const bigTree = {
      entries: [{ name: "big", path: "/w/big", isDirectory: true, children: files }, ...tree.entries],
      toolDirs: [],
    };
    const { page, problems, close } = await open(bigTree);
    await page.locator('.lirn-tree-row[data-path="/w/big"]').click();
    await page.locator('.lirn-tree-row[data-path="/w/big/note-0000.md"]').waitFor();
    const drawn = () => page.locator(".lirn-tree-row").count();
    expect(await drawn()).toBeLessThan(150);
    // Keys move through rows that were not drawn a moment before.
    await page.locator('.lirn-tree-row[data-path="/w/big/note-0000.md"]').focus();
    for (let i = 0; i < 60; i++) await page.keyboard.press("ArrowDown");
    await page.waitForFunction(
      () => (document.activeElement as HTMLElement | null)?.dataset.path === "/w/big/note-0060.md",
    );
    // Opening a file far down reveals its row in view.
    await page.keyboard.press("Control+p");
    await page.keyboard.type("note-2990");
    await page.locator('.command-palette__row[data-id="file:/w/big/note-2990.md"]').waitFor();
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => {
      const tree = document.querySelector<HTMLElement>(".lirn-tree")!.getBoundingClientRect();
      const row = document.querySelector<HTMLElement>(
        '.lirn-tree-row[data-path="/w/big/note-2990.md"][data-active="true"]',
      );
      const r = row?.getBoundingClientRect();
      return !!r && r.top >= tree.top && r.bottom <= tree.bottom;
    });
    expect(await drawn()).toBeLessThan(150);
    await page.evaluate(() => {
      const t = document.querySelector<HTMLElement>(".lirn-tree")!;
      t.scrollTop = t.scrollHeight;
    });
    await page.locator('.lirn-tree-row[data-path="/w/Readme.md"]').waitFor();
    // Closing the folder brings back the short, nested tree.
    await page.evaluate(() => {
      document.querySelector<HTMLElement>(".lirn-tree")!.scrollTop = 0;
    });
    await page.locator('.lirn-tree-row[data-path="/w/big"]').click();
    await page.locator('.lirn-tree-row[data-path="/w/big/note-0000.md"]').waitFor({ state: "detached" });
    expect(await drawn()).toBe(3);
    expect(problems).toEqual([]);
    await close();
  }, 120_000);
});
