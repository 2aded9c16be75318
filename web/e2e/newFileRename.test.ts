// @vitest-environment node
// A new file's name box in the production bundle in headless Chromium, with
// real key presses: What's New coming due while the name is typed, and the
// box left for the file's text while the rename is under way.
import type { Server } from "node:http";
import type { Browser } from "playwright-core";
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

// The program's version is held back until the test lets it through, so the
// launch check lands while the rename is open, as on a slow start.
const HOLD_VERSION = `(() => {
  const inner = window.__LIRN__.invoke.bind(window.__LIRN__);
  let release;
  const held = new Promise((r) => (release = r));
  window.__releaseVersion = () => release("0.2.10");
  window.__LIRN__.invoke = (cmd, args) => (cmd === "plugin:app|version" ? held : inner(cmd, args));
  if (!sessionStorage.getItem("seeded")) {
    sessionStorage.setItem("seeded", "1");
    localStorage.setItem("lirn-last-launched-version", "0.2.8");
  }
})();`;

it("What's New does not open over a new file's rename; the typed name is kept and the dialog waits for the next launch", async () => {
  const tree = { entries: [{ name: "note.md", path: "/w/note.md", isDirectory: false, mtimeMs: 1 }], toolDirs: [] };
  const page = await (await browser.newContext()).newPage();
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  const stat = { isFile: true, isDirectory: false, isSymlink: false, size: 0, mtimeMs: 1 };
  await page.addInitScript(
    fakeHostScript({
      read_workspace_tree: tree,
      "plugin:fs|watch": 1,
      "plugin:fs|read_dir": [],
      "plugin:fs|read_text_file": "",
      "plugin:fs|stat": stat,
    }),
  );
  await page.addInitScript(HOLD_VERSION);
  await openWorkspacePage(page, origin, '[data-path="/w/note.md"]');
  // The window gets the keys once the user has clicked into it.
  await page.locator(".lirn-empty").click();
  await page.keyboard.press("Control+n");
  const field = page.locator("input.lirn-tree-rename");
  await field.waitFor();
  await page.keyboard.type("Meet", { delay: 40 });
  await page.evaluate(() => (window as unknown as { __releaseVersion(): void }).__releaseVersion());
  // The launch check has run once it recorded this version.
  await page.waitForFunction(() => localStorage.getItem("lirn-last-launched-version") === "0.2.10");
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  expect(await page.locator(".whats-new").count()).toBe(0);
  expect(await field.evaluate((el) => el === document.activeElement)).toBe(true);

  await page.keyboard.type("ing notes", { delay: 40 });
  await page.keyboard.press("Enter");
  await page.waitForFunction(() =>
    (window as unknown as { __hostCalls: { cmd: string }[] }).__hostCalls.some((c) => c.cmd === "plugin:fs|rename"),
  );
  const renames = await page.evaluate(() =>
    (window as unknown as { __hostCalls: { cmd: string; args: Record<string, unknown> }[] }).__hostCalls
      .filter((c) => c.cmd === "plugin:fs|rename")
      .map((c) => c.args),
  );
  expect(renames).toEqual([{ oldPath: "/w/Untitled.md", newPath: "/w/Meeting notes.md", noReplace: true }]);
  expect(await page.evaluate(() => localStorage.getItem("lirn-whats-new-pending"))).toBe("0.2.10");
  expect(problems).toEqual([]);

  // The next launch shows it.
  await page.reload();
  await page.evaluate(() => (window as unknown as { __releaseVersion(): void }).__releaseVersion());
  await page.locator(".whats-new").waitFor();
});

// Files in the page, with renames; a rename waits until the test lets it
// through, so edits can land while it is under way. Writes are recorded.
const MEMORY_FS = `(() => {
  const files = { "/w/note.md": "# Note\\n" };
  window.__files = files;
  window.__writes = [];
  let release;
  window.__renameHeld = new Promise((r) => (release = r));
  window.__releaseRename = () => release();
  const inner = window.__LIRN__.invoke.bind(window.__LIRN__);
  const stat = (p) => ({ isFile: true, isDirectory: false, isSymlink: false, size: files[p].length, mtimeMs: 1000 + window.__writes.length });
  window.__LIRN__.invoke = (cmd, args) => {
    if (cmd === "plugin:fs|read_text_file") return args.path in files ? Promise.resolve(files[args.path]) : Promise.reject("No such file or directory (os error 2)");
    if (cmd === "plugin:fs|write_text_file") {
      window.__writes.push(args.path);
      files[args.path] = args.contents;
      inner(cmd, args);
      return Promise.resolve(null);
    }
    if (cmd === "plugin:fs|stat") return args.path in files ? Promise.resolve(stat(args.path)) : Promise.reject("No such file or directory (os error 2)");
    if (cmd === "plugin:fs|exists") return Promise.resolve(args.path in files);
    if (cmd === "plugin:fs|rename") {
      inner(cmd, args);
      return window.__renameHeld.then(() => {
        files[args.newPath] = files[args.oldPath];
        delete files[args.oldPath];
        return null;
      });
    }
    return inner(cmd, args);
  };
})();`;

it("a new file whose name box is left for its text keeps the name and what is typed while the rename runs, and the old name stays gone", async () => {
  const tree = { entries: [{ name: "note.md", path: "/w/note.md", isDirectory: false, mtimeMs: 1 }], toolDirs: [] };
  const page = await (await browser.newContext()).newPage();
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.addInitScript(
    fakeHostScript({ read_workspace_tree: tree, "plugin:fs|watch": 1, "plugin:fs|read_dir": [] }),
  );
  await page.addInitScript(MEMORY_FS);
  await openWorkspacePage(page, origin, '[data-path="/w/note.md"]');
  await page.locator(".lirn-empty").click();
  await page.keyboard.press("Control+n");
  const field = page.locator("input.lirn-tree-rename");
  await field.waitFor();
  await page.keyboard.type("Agenda", { delay: 40 });
  const text = page.locator('.editor-area__content[data-active="true"] .ProseMirror');
  await text.click();
  // The rename is under way: what is typed now is saved after it.
  await page.waitForFunction(() =>
    (window as unknown as { __hostCalls: { cmd: string }[] }).__hostCalls.some((c) => c.cmd === "plugin:fs|rename"),
  );
  await page.keyboard.type("Call the", { delay: 40 });
  await page.evaluate(() => (window as unknown as { __releaseRename(): void }).__releaseRename());
  // The note's editor starts again under the new name, the caret where it was.
  await page.waitForFunction(
    () =>
      document.querySelector(".lirn-tab[data-active='true']")?.textContent?.includes("Agenda") &&
      document.activeElement?.classList.contains("ProseMirror"),
  );
  await page.keyboard.type(" printer people", { delay: 40 });
  const files = () => page.evaluate(() => (window as unknown as { __files: Record<string, string> }).__files);
  await expect
    .poll(files, { timeout: 30_000 })
    .toEqual({ "/w/note.md": "# Note\n", "/w/Agenda.md": "Call the printer people" });
  await expect.poll(() => text.textContent()).toBe("Call the printer people");
  expect(problems).toEqual([]);
});
