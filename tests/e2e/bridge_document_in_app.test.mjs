// The document page served by the bridge inside the real program, opened in
// headless Chromium from a `lirn-bridge url` link: it reads and writes the
// note through the in-app bridge, and "Open in Lirn" brings the note up in
// the running program.
import { spawnSync } from "node:child_process";
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { chromium } from "./bridge-browser/node_modules/playwright-core/index.mjs";
import { launchDesktop, makeHome } from "./harness.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const NOTE = "# Plan\n\nFirst **step** here.\n\nLast line.\n";

async function waitFor(check, what, ms = 15000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

test("a link to the in-app bridge edits the note and opens it in the program", async () => {
  const home = makeHome();
  const dataDir = path.join(home, "data", "co.corvath.lirn");
  fs.mkdirSync(dataDir, { recursive: true });
  fs.writeFileSync(
    path.join(dataDir, "agent_bridge.json"),
    JSON.stringify({ version: 1, enabled: true, startAtLogin: false, backgroundHelperMigrated: true, onboardingSeen: false }),
  );
  const notes = path.join(home, "home", "notes");
  const note = path.join(notes, "plan.md");
  fs.mkdirSync(notes, { recursive: true });
  fs.writeFileSync(note, NOTE);
  const readNote = () => fs.readFileSync(note, "utf8");

  const app = await launchDesktop({ home });
  let browser;
  try {
    await app.waitForPage();
    await waitFor(() => fs.existsSync(path.join(dataDir, "browser_bridge.json")), "the in-app bridge");
    const helper = path.join(path.dirname(process.env.LIRN_DESKTOP_BIN), "lirn-bridge");
    const url = spawnSync(helper, ["url", "plan.md"], {
      cwd: notes,
      encoding: "utf8",
      env: { PATH: "/usr/bin:/bin", HOME: path.join(home, "home"), XDG_DATA_HOME: path.join(home, "data"), XDG_CONFIG_HOME: path.join(home, "config") },
    });
    assert.equal(url.status, 0, url.stderr);
    const link = url.stdout.trim();
    assert.match(link, /^http:\/\/127\.0\.0\.1:9898\/d\/[^/]+$/);

    browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
    const open = async () => {
      const context = await browser.newContext();
      const page = await context.newPage();
      page.setDefaultTimeout(15000);
      await page.goto(link);
      await page.locator(".ProseMirror h1").waitFor();
      return { context, page };
    };

    const first = await open();
    assert.equal(await first.page.locator(".ProseMirror strong").textContent(), "step");
    await first.page.locator(".ProseMirror p", { hasText: "Last line." }).click();
    await first.page.keyboard.press("End");
    await first.page.keyboard.type(" Typed");
    const edited = NOTE.replace("Last line.", "Last line. Typed");
    await waitFor(() => readNote() === edited, `the edit on disk (have ${JSON.stringify(readNote())})`);

    // Closed right after typing: the last keys still reach the file.
    await first.page.keyboard.type(" again");
    await first.page.close();
    const last = edited.replace("Typed", "Typed again");
    await waitFor(() => readNote() === last, `the last edit on disk (have ${JSON.stringify(readNote())})`, 5000);
    await first.context.close();

    const second = await open();
    await second.page.getByRole("button", { name: "Open in Lirn" }).click();
    await second.page.locator(".lirn-banner", { hasText: "Opening in Lirn" }).waitFor();
    const tabs = () => app.execute(`return [...document.querySelectorAll(".lirn-tab__name")].map((t) => t.textContent);`);
    await waitFor(async () => (await tabs()).includes("plan"), "the note in the program", 20000);
    await second.context.close();
    assert.equal(readNote(), last);
  } finally {
    await browser?.close();
    await app.close();
  }
});
