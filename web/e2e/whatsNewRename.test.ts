// @vitest-environment node
// What's New coming due at launch while a new file's name is being typed, in
// the production bundle in headless Chromium, with real key presses.
import type { Server } from "node:http";
import type { Browser } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { buildInto, fakeHostScript, launch, serve } from "./harness";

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
  page.setDefaultTimeout(15_000);
  const problems: string[] = [];
  page.on("pageerror", (e) => problems.push(String(e)));
  const stat = { isFile: true, isDirectory: false, isSymlink: false, size: 0, mtimeMs: 1 };
  await page.addInitScript(
    fakeHostScript({ read_workspace_tree: tree, "plugin:fs|watch": 1, "plugin:fs|read_dir": [], "plugin:fs|read_text_file": "", "plugin:fs|stat": stat }),
  );
  await page.addInitScript(HOLD_VERSION);
  await page.goto(`${origin}/workspace?path=/w`);
  await page.locator('[data-path="/w/note.md"]').waitFor();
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
    (window as unknown as { __hostCalls: { cmd: string; args: Record<string, unknown> }[] }).__hostCalls.filter((c) => c.cmd === "plugin:fs|rename").map((c) => c.args),
  );
  expect(renames).toEqual([{ oldPath: "/w/Untitled.md", newPath: "/w/Meeting notes.md", noReplace: true }]);
  expect(await page.evaluate(() => localStorage.getItem("lirn-whats-new-pending"))).toBe("0.2.10");
  expect(problems).toEqual([]);

  // The next launch shows it.
  await page.reload();
  await page.evaluate(() => (window as unknown as { __releaseVersion(): void }).__releaseVersion());
  await page.locator(".whats-new").waitFor();
});
