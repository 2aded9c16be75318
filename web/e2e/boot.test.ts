// @vitest-environment node
import type { Server } from "node:http";
import type { Browser, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { buildInto, fakeHostScript, launch, serve, STEP_TIMEOUT_MS } from "./harness";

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
      children: [{ name: "idea.md", path: "/w/notes/idea.md", isDirectory: false, mtimeMs: 1 }],
    },
    { name: "Readme.md", path: "/w/Readme.md", isDirectory: false, mtimeMs: 1 },
    { name: "data.csv", path: "/w/data.csv", isDirectory: false, mtimeMs: 1 },
  ],
  toolDirs: [],
};

async function openPage(
  path: string,
  opts: { answers?: Record<string, unknown>; storage?: Record<string, string> } = {},
) {
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  const problems: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.addInitScript(fakeHostScript(opts.answers ?? {}));
  await page.addInitScript(`(() => {
    const s = ${JSON.stringify(opts.storage ?? {})};
    for (const k in s) localStorage.setItem(k, s[k]);
    window.__bootBackground = null;
    // The first background the root gets is the boot script's.
    new MutationObserver((records, obs) => {
      for (const r of records) {
        if (r.target === document.documentElement && document.documentElement.style.background) {
          window.__bootBackground = document.documentElement.style.background;
          obs.disconnect();
          return;
        }
      }
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ["style"] });
  })();`);
  await page.goto(origin + path);
  return { page, problems, close: () => context.close() };
}

const hostCalls = (page: Page, cmd: string) =>
  page.evaluate(
    (c) =>
      (window as unknown as { __hostCalls: { cmd: string; args: unknown }[] }).__hostCalls
        .filter((x) => x.cmd === c)
        .map((x) => x.args),
    cmd,
  );

describe("boot in a real browser", () => {
  it("runs the hash-pinned boot scripts, shows the picker and reports the surface once", async () => {
    const { page, problems, close } = await openPage("/");
    await page.getByText("Where agent work takes shape.").waitFor();
    await expect.poll(() => hostCalls(page, "startup_surface_committed")).toEqual([{ state: "ready" }]);
    expect(await page.evaluate(() => document.documentElement.getAttribute("data-platform"))).toBe("windows");
    expect(await page.evaluate(() => typeof (window as unknown as { __LIRN_BOOT__?: unknown }).__LIRN_BOOT__)).toBe(
      "object",
    );
    expect(await page.evaluate(() => (window as unknown as { __bootBackground: string }).__bootBackground)).toBe(
      "rgb(250, 250, 250)",
    );
    expect(await page.locator("#lirn-window-maximize").count()).toBe(1);
    expect(problems.filter((p) => /Content Security Policy|Refused/i.test(p))).toEqual([]);
    await close();
  });

  it.each([
    { path: "/", bg: "rgb(233, 233, 236)" },
    { path: "/?pick=1", bg: "rgb(250, 250, 250)" },
  ])("boot paints $bg for $path with recent workspaces", async ({ path, bg }) => {
    const { page, close } = await openPage(path, {
      storage: { "lirn-recent-workspaces": JSON.stringify([{ path: "/w", lastOpened: 1 }]) },
    });
    await page.waitForFunction(
      () => (window as unknown as { __bootBackground: string | null }).__bootBackground !== null,
    );
    expect(await page.evaluate(() => (window as unknown as { __bootBackground: string }).__bootBackground)).toBe(bg);
    await close();
  });

  it("shows the picker for the entry file's own path", async () => {
    const { page, close } = await openPage("/index.html");
    await page.getByText("Where agent work takes shape.").waitFor();
    expect(new URL(page.url()).pathname).toBe("/");
    await close();
  });

  it("redirects /workspace without a path to the picker", async () => {
    const { page, close } = await openPage("/workspace");
    await page.getByText("Where agent work takes shape.").waitFor();
    expect(new URL(page.url()).pathname).toBe("/");
    await close();
  });

  it("opens a workspace: tree, tab, Ctrl+N into rename, sidebar width clamped", async () => {
    const { page, problems, close } = await openPage("/workspace?path=/w", {
      answers: {
        read_workspace_tree: tree,
        "plugin:fs|read_text_file": "# Readme\nhello",
        "plugin:fs|read_dir": [],
        "plugin:fs|watch": 1,
      },
      storage: { "lirn-layout": JSON.stringify({ state: { sidebarWidth: 900, themeMode: "dark" }, version: 7 }) },
    });
    await page.locator('[data-path="/w/Readme.md"]').waitFor();
    // Markdown shows without its extension; CSV keeps it
    expect(await page.locator('[data-path="/w/Readme.md"] .lirn-tree-row__name').textContent()).toBe("Readme");
    expect(await page.locator('[data-path="/w/data.csv"] .lirn-tree-row__name').textContent()).toBe("data.csv");
    expect(await page.evaluate(() => getComputedStyle(document.querySelector(".lirn-shell__sidebar")!).width)).toBe(
      "400px",
    );
    expect(await page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("dark");
    expect(await page.evaluate(() => document.title)).toBe("Lirn");
    expect((await hostCalls(page, "plugin:window|set_title")).at(-1)).toEqual({ value: "w — Lirn" });
    expect(await hostCalls(page, "register_active_workspace")).toEqual([{ path: "/w" }]);
    expect(await hostCalls(page, "plugin:fs|watch")).toEqual([{ path: "/w", recursive: true }]);

    // a folder opens, and on a second click closes and drops its rows
    await page.locator('[data-path="/w/notes"]').click();
    await page.locator('[data-path="/w/notes/idea.md"]').waitFor();
    expect(await page.locator('[data-path="/w/notes"]').getAttribute("aria-expanded")).toBe("true");
    await page.locator('[data-path="/w/notes"]').click();
    await page.locator('[data-path="/w/notes/idea.md"]').waitFor({ state: "detached" });

    await page.locator('[data-path="/w/Readme.md"]').click();
    await page.getByText("hello").waitFor();
    expect(await page.locator('[role="tab"][aria-selected="true"]').innerText()).toContain("Readme");

    await page.keyboard.press("Control+n");
    await page.locator("input.lirn-tree-rename").waitFor();
    expect(await hostCalls(page, "plugin:fs|write_text_file")).toEqual([
      { path: "/w/Untitled.md", contents: "", createNew: true },
    ]);
    expect(await page.locator("input.lirn-tree-rename").inputValue()).toBe("Untitled");

    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+Shift+L");
    expect(await page.evaluate(() => document.documentElement.getAttribute("data-theme"))).toBe("light");
    expect(await hostCalls(page, "plugin:event|emit")).toEqual([{ event: "theme:sync", payload: "light" }]);
    expect(problems.filter((p) => !/favicon/.test(p))).toEqual([]);
    await close();
  });

  it("adds a folder from the picker, and after a reload the workspace, tab and sidebar come back", async () => {
    const { page, close } = await openPage("/", {
      answers: {
        "plugin:dialog|open": "/w",
        read_workspace_tree: tree,
        "plugin:fs|read_text_file": "idea text",
        "plugin:fs|watch": 1,
      },
    });
    await page.getByText("Where agent work takes shape.").waitFor();
    await page.keyboard.press("Control+o");
    await page.locator('[data-path="/w/notes"]').waitFor();
    expect(new URL(page.url()).searchParams.get("path")).toBe("/w");
    await page.locator('[data-path="/w/notes"]').click();
    await page.locator('[data-path="/w/notes/idea.md"]').click();
    await page.getByText("idea text").waitFor();
    // The tab session and the expanded folders are written a moment later.
    await page.waitForFunction(() => {
      const tabs = localStorage.getItem("lirn-tabs-global-v1") ?? "";
      const record = JSON.parse(localStorage.getItem("lirn-workspace:/w") ?? "{}") as { expandedFolders?: string[] };
      return tabs.includes('"/w/notes/idea.md"') && !!record.expandedFolders?.includes("/w/notes");
    });
    await page.reload();
    await page.getByText("idea text").waitFor();
    expect(await page.locator('[role="tab"]').count()).toBe(1);
    expect(await page.locator('[data-path="/w/notes/idea.md"]').getAttribute("data-active")).toBe("true");
    await page.goto(origin + "/?pick=1");
    await page.getByText("Choose a workspace to continue.").waitFor();
    await close();
  });

  it("tabs: Ctrl+9, drag to reorder, close two, reopen the last closed", async () => {
    const { page, close } = await openPage("/workspace?path=/w", {
      answers: {
        read_workspace_tree: tree,
        "plugin:fs|read_text_file": "text",
        "plugin:fs|exists": true,
        "plugin:fs|watch": 1,
      },
    });
    await page.locator('[data-path="/w/notes"]').click();
    for (const p of ["/w/notes/idea.md", "/w/Readme.md", "/w/data.csv"])
      await page.locator(`[data-path="${p}"]`).click();
    const names = () => page.locator('[role="tab"] .lirn-tab__name').allTextContents();
    expect(await names()).toEqual(["idea", "Readme", "data.csv"]);
    await page.locator('[data-path="/w/Readme.md"]').click();
    await page.keyboard.press("Control+9");
    expect(await page.locator('[role="tab"][aria-selected="true"] .lirn-tab__name').textContent()).toBe("data.csv");

    const first = (await page.locator('[role="tab"]').nth(0).boundingBox())!;
    const last = (await page.locator('[role="tab"]').nth(2).boundingBox())!;
    await page.mouse.move(first.x + 20, first.y + first.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++)
      await page.mouse.move(
        first.x + 20 + ((last.x + last.width - 10 - first.x - 20) * i) / 10,
        first.y + first.height / 2,
      );
    await page.mouse.up();
    await expect.poll(names).toEqual(["Readme", "data.csv", "idea"]);
    expect(await page.locator('[role="tab"][aria-selected="true"] .lirn-tab__name').textContent()).toBe("data.csv");

    await page.getByRole("button", { name: "Close data.csv" }).click();
    await expect.poll(names).toEqual(["Readme", "idea"]);
    await page.getByRole("button", { name: "Close idea" }).click();
    await expect.poll(names).toEqual(["Readme"]);
    await page.keyboard.press("Control+Shift+T");
    await expect.poll(names).toEqual(["Readme", "idea"]);
    await close();
  });

  it("sidebar menus open whole, above the editor pane, and the aimed item is the one hit", async () => {
    const { page, close } = await openPage("/workspace?path=/w", {
      answers: { read_workspace_tree: tree, "plugin:fs|read_dir": [], "plugin:fs|watch": 1 },
    });
    await page.locator('[data-path="/w/Readme.md"]').waitFor();
    const sidebar = (await page.locator(".lirn-shell__sidebar").boundingBox())!;
    await page.getByRole("button", { name: "Sort" }).click();
    const menu = page.locator(".lirn-menu");
    const box = (await menu.boundingBox())!;
    expect(box.x + box.width).toBeGreaterThan(sidebar.x + sidebar.width);
    // the widest label is drawn in full, not clipped at the sidebar's edge
    const label = page.getByRole("menuitem", { name: /Last edited/ }).first();
    const hit = await label.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return document.elementFromPoint(r.right - 4, r.top + r.height / 2) === el;
    });
    expect(hit).toBe(true);
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "New in w" }).click();
    const newFile = page.getByRole("menuitem", { name: "New File" });
    const aimed = await newFile.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === el;
    });
    expect(aimed).toBe(true);
    await close();
  });
});
