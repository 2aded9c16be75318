// The document page in headless Chromium against the real helper: a link
// from `lirn-bridge url`, read, edited and polled through the bridge. Runs
// in its own network namespace (see the ctest entry). LIRN_BRIDGE_BIN names
// the helper, LIRN_WEB_ASSETS the built page.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const NOTE = "# Title\n\nSome **bold** text and a [link to other](other.md).\n\n[[other]]\n\nSecond paragraph.\n";
const OTHER = "# Other\n\nBack to [the note](note.md).\n";
const FORMULA = "# Formula\n\nEnergy is $E=mc^2$ here.\n\nSee [the other note](other.md) next.\n";

let root;
let notes;
let bin;
let env;
let browser;
let noteUrl;

async function waitFor(check, what, ms = 60000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function bridge(...args) {
  const run = spawnSync(path.join(bin, "lirn-bridge"), args, { cwd: notes, env, encoding: "utf8", timeout: 20000 });
  assert.equal(run.status, 0, `lirn-bridge ${args.join(" ")}: ${run.stderr}`);
  return run.stdout.trim();
}

const readNote = () => fs.readFileSync(path.join(notes, "note.md"), "utf8");

before(async () => {
  // Beside the build tree, so the helper can be hard-linked next to a fake
  // desktop program that records how it was started.
  root = fs.mkdtempSync(path.join(path.dirname(process.env.LIRN_BRIDGE_BIN), "..", "document-mode-"));
  notes = path.join(root, "home", "notes");
  bin = path.join(root, "bin");
  fs.mkdirSync(notes, { recursive: true });
  fs.mkdirSync(bin);
  try {
    fs.linkSync(process.env.LIRN_BRIDGE_BIN, path.join(bin, "lirn-bridge"));
  } catch {
    fs.copyFileSync(process.env.LIRN_BRIDGE_BIN, path.join(bin, "lirn-bridge"));
    fs.chmodSync(path.join(bin, "lirn-bridge"), 0o755);
  }
  fs.writeFileSync(path.join(bin, "lirn-desktop"), `#!/bin/sh\nprintf '%s\\n' "$@" > '${root}/desktop-args'\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(notes, "note.md"), NOTE);
  fs.writeFileSync(path.join(notes, "other.md"), OTHER);
  fs.writeFileSync(path.join(notes, "formula.md"), FORMULA);
  fs.writeFileSync(path.join(notes, "table.csv"), "name,count\nfern,3\nmoss,5\n");
  fs.writeFileSync(path.join(notes, "config.json"), '{\n  "theme": "dark",\n  "size": 12\n}\n');
  fs.writeFileSync(path.join(notes, "pictures.md"), "# Pictures\n\nA picture:\n\n![a dot](pic.png)\n");
  fs.writeFileSync(
    path.join(notes, "pic.png"),
    Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==", "base64"),
  );
  const appData = path.join(root, "data", "co.corvath.lirn");
  fs.mkdirSync(appData, { recursive: true });
  fs.writeFileSync(
    path.join(appData, "agent_bridge.json"),
    JSON.stringify({ version: 1, enabled: true, startAtLogin: false, backgroundHelperMigrated: true, onboardingSeen: false }),
  );
  env = {
    PATH: "/usr/bin:/bin",
    HOME: path.join(root, "home"),
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_CONFIG_HOME: path.join(root, "config"),
    LIRN_BRIDGE_ASSET_DIR: process.env.LIRN_WEB_ASSETS,
    LIRN_LOCAL_PROXY_PATH: path.join(root, "no-proxy"),
  };
  noteUrl = bridge("url", "note.md");
  assert.match(noteUrl, /^http:\/\/127\.0\.0\.1:\d+\/d\/[^/]+$/);
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
});

after(async () => {
  await browser?.close();
  try {
    const record = JSON.parse(fs.readFileSync(path.join(root, "data", "co.corvath.lirn", "browser_bridge.json"), "utf8"));
    process.kill(record.processId, "SIGTERM");
  } catch {
    // no helper left
  }
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

async function openPage(url = noteUrl) {
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(60000);
  const writes = [];
  const problems = [];
  page.on("request", (r) => {
    if (r.method() === "PUT") writes.push(r.postData());
  });
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.goto(url);
  await page.locator(".ProseMirror h1").waitFor();
  return { context, page, writes, problems };
}

// Waits until `count` more of the page's document polls have ended: a check
// that a change did not happen looks only after the poll that would have
// brought it.
async function waitForPolls(page, count) {
  const polls = () => page.evaluate(() => window.__lirnDocumentPolls ?? 0);
  const start = await polls();
  await waitFor(async () => (await polls()) >= start + count, `${count} document polls after ${start}`, 30000);
}

// Hands every batched edit to the save engine and waits for its writes to
// end, so a write the page would make has been made.
const settleSaves = (page) => page.evaluate(() => window.__lirnSettleSaves());

// Leaves the page by `go` (the page's pagehide handlers run, as for a closing
// tab) and resolves with the number of keep-alive writes it sent on its way
// out, as text. The browser reports no request of a page being left, so a
// listener added after the page's own hands its count to the next page in
// the tab through the tab's storage.
async function keepAliveWritesOnLeaving(page, go) {
  await page.evaluate(() =>
    window.addEventListener("pagehide", () => sessionStorage.setItem("lirn-test-left", String(window.__lirnLeaveWrites ?? 0))),
  );
  await go();
  return page.evaluate(() => sessionStorage.getItem("lirn-test-left"));
}

// Puts the caret at the end of the paragraph holding `text`.
async function caretAfter(page, text) {
  await page.locator(".ProseMirror p", { hasText: text }).click();
  await page.keyboard.press("End");
}

test("the note shows formatted; opening and closing it writes nothing", async () => {
  const { context, page, writes, problems } = await openPage();
  assert.equal(await page.locator(".ProseMirror h1").textContent(), "Title");
  assert.equal(await page.locator(".ProseMirror strong").textContent(), "bold");
  assert.equal(await page.locator(".browser-document-status__chip").textContent(), "Ready");
  assert.equal(await page.locator(".browser-document-status__name").textContent(), "note.md");
  // Two polls pass without a change, and the save engine has nothing to do.
  await waitForPolls(page, 2);
  await settleSaves(page);
  assert.deepEqual(writes, []);
  // Left as a closing tab leaves it; the bridge's health page is another
  // page of the same origin, so the count reaches the test.
  assert.equal(await keepAliveWritesOnLeaving(page, () => page.goto(new URL("/health", noteUrl).href)), "0");
  await context.close();
  assert.deepEqual(writes, []);
  assert.equal(readNote(), NOTE);
  assert.deepEqual(problems, []);
});

test("an edit changes the file only where it was made; an outside edit shows up", async () => {
  const { context, page } = await openPage();
  await caretAfter(page, "Second paragraph.");
  await page.keyboard.type(" More.");
  const edited = NOTE.replace("Second paragraph.", "Second paragraph. More.");
  await waitFor(() => readNote() === edited, `the edit on disk (have ${JSON.stringify(readNote())})`);

  fs.writeFileSync(path.join(notes, "note.md"), edited.replace("# Title", "# Renamed title"));
  const logs = [];
  page.on("console", (m) => logs.push(m.text()));
  await waitFor(async () => (await page.locator(".ProseMirror h1").textContent()) === "Renamed title", "the outside edit in the page").catch(async (e) => {
    const seen = { h1: await page.locator(".ProseMirror h1").textContent(), chip: await page.locator(".browser-document-status__chip").textContent(), disk: readNote(), logs };
    throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
  });
  assert.equal(await page.locator(".browser-document-status__chip").textContent(), "Ready");
  await context.close();
  fs.writeFileSync(path.join(notes, "note.md"), NOTE);
});

test("a save refused because the file changed opens the review, never an overwrite", async () => {
  const { context, page } = await openPage();
  const theirs = NOTE.replace("Second paragraph.", "Second paragraph. Theirs.");
  try {
    const statuses = [];
    page.on("response", (r) => {
      if (r.request().method() === "PUT") statuses.push(r.status());
    });
    // The outside change lands between the page's check and its write.
    await page.route("**/api/docs/*", async (route) => {
      if (route.request().method() === "PUT" && statuses.length === 0) fs.writeFileSync(path.join(notes, "note.md"), theirs);
      await route.continue();
    });
    await caretAfter(page, "Second paragraph.");
    await page.keyboard.type(" Mine.");
    // Both sides changed the same paragraph: the review asks.
    await page.getByText("changed while you were writing", { exact: false }).first().waitFor();
    assert.equal(statuses[0], 409);
    assert.equal(readNote(), theirs);
    await page.getByRole("button", { name: "Use all new" }).click();
    await waitFor(async () => (await page.locator(".ProseMirror").textContent()).includes("Theirs."), "their version in the page");
    await waitFor(async () => !(await page.locator(".ProseMirror").textContent()).includes("Mine."), "mine gone from the page");
    await waitFor(async () => (await page.locator(".browser-document-status__chip").textContent()) === "Ready", "the chip back at Ready");
    assert.equal(readNote(), theirs);
  } finally {
    await context.close();
    fs.writeFileSync(path.join(notes, "note.md"), NOTE);
  }
});

test("a bridge that goes away needs attention until it answers again", async () => {
  const { context, page } = await openPage();
  const discovery = path.join(root, "data", "co.corvath.lirn", "browser_bridge.json");
  const { processId } = JSON.parse(fs.readFileSync(discovery, "utf8"));
  process.kill(processId, "SIGTERM");
  await waitFor(async () => (await page.locator(".browser-document-status__chip").textContent()) === "Needs attention", "the failed poll");
  assert.equal(bridge("url", "note.md"), noteUrl);
  await waitFor(async () => (await page.locator(".browser-document-status__chip").textContent()) === "Ready", "the next good poll");
  await context.close();
});

test("the header copies the path, captures the find key and switches the theme; images come from the bridge", async () => {
  const { context, page } = await openPage(bridge("url", "pictures.md"));
  await context.grantPermissions(["clipboard-read", "clipboard-write"]);
  const img = page.locator('.ProseMirror img[alt="a dot"]');
  await waitFor(async () => (await img.evaluate((el) => el.complete && el.naturalWidth)) === 1, "the image");
  assert.match(await img.getAttribute("src"), /\/api\/docs\/[^/]+\/asset\?path=pic\.png$/);

  const copy = page.getByRole("button", { name: "Copy file path", exact: true });
  await copy.click();
  await page.getByRole("button", { name: "Copied", exact: true }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "~/notes/pictures.md");
  await copy.waitFor({ timeout: 4000 });

  // Caught at the window, also when the editor does not have the focus.
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press("Control+f");
  await page.locator(".lirn-find-bar").waitFor();

  const theme = await page.evaluate(() => document.documentElement.dataset.theme);
  const other = theme === "dark" ? "light" : "dark";
  await page.getByRole("button", { name: `Switch to ${other} theme` }).click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), other);
  assert.equal(await page.evaluate(() => localStorage.getItem("lirn-browser-theme")), other);
  await context.close();
});

test("a relative link moves to the other note; Back and Forward go between them", async () => {
  const { context, page } = await openPage();
  const back = page.getByRole("button", { name: "Go to previous document" });
  const forward = page.getByRole("button", { name: "Go to next document" });
  assert.equal(await back.isDisabled(), true);
  await page.locator(".ProseMirror a", { hasText: "link to other" }).click({ modifiers: ["Control"] });
  await waitFor(async () => (await page.locator(".ProseMirror h1").textContent()) === "Other", "the other note");
  assert.notEqual(page.url(), noteUrl);
  assert.equal(await page.title(), "Lirn \u2014 other.md");
  assert.equal(await back.isDisabled(), false);
  assert.equal(await forward.isDisabled(), true);
  await back.click();
  await waitFor(async () => (await page.locator(".ProseMirror h1").textContent()) === "Title", "the first note again");
  assert.equal(page.url(), noteUrl);
  assert.equal(await forward.isDisabled(), false);
  await forward.click();
  await waitFor(async () => (await page.locator(".ProseMirror h1").textContent()) === "Other", "the other note again");
  await context.close();
  assert.equal(readNote(), NOTE);
  assert.equal(fs.readFileSync(path.join(notes, "other.md"), "utf8"), OTHER);
});

test("a wiki link moves to the note it names", async () => {
  const { context, page } = await openPage();
  await page.locator('.ProseMirror [data-wikilink-target="other"]').first().click({ modifiers: ["Control"] });
  await waitFor(async () => (await page.locator(".ProseMirror h1").textContent()) === "Other", "the other note");
  assert.equal(await page.getByRole("button", { name: "Go to previous document" }).isDisabled(), false);
  await context.close();
  assert.equal(readNote(), NOTE);
});

test("the link editor opens on a link and by Ctrl+K, and its Open follows the link through the bridge", async () => {
  const { context, page, problems } = await openPage(bridge("url", "formula.md"));
  const readFormula = () => fs.readFileSync(path.join(notes, "formula.md"), "utf8");
  // The page shows the note's live count too.
  await waitFor(async () => /^\d+ words · \d+ characters$/.test((await page.locator(".document-stats").getAttribute("aria-label")) ?? ""), "the word count");

  await page.locator(".ProseMirror p", { hasText: "Energy" }).dblclick({ position: { x: 5, y: 5 } });
  await page.keyboard.press("Control+k");
  const add = page.getByRole("dialog", { name: "Add link" });
  await add.waitFor();
  await page.keyboard.press("Escape");
  await add.waitFor({ state: "detached" });

  await page.locator(".ProseMirror a", { hasText: "the other note" }).click();
  const edit = page.getByRole("dialog", { name: "Edit link" });
  await edit.waitFor();
  assert.equal(await edit.getByPlaceholder("URL or workspace path").inputValue(), "other.md");
  await edit.getByRole("button", { name: "Open" }).click();
  await waitFor(async () => (await page.locator(".ProseMirror h1").textContent()) === "Other", "the other note");
  await page.getByRole("button", { name: "Go to previous document" }).click();
  await waitFor(async () => (await page.locator(".ProseMirror h1").textContent()) === "Formula", "the formula note again");
  await context.close();
  assert.equal(readFormula(), FORMULA);
  assert.deepEqual(problems, []);
});

test("the formula pop-up opens on inline math, shows a formula's error and writes the new formula", async () => {
  const { context, page, problems } = await openPage(bridge("url", "formula.md"));
  const readFormula = () => fs.readFileSync(path.join(notes, "formula.md"), "utf8");
  await page.locator('.ProseMirror [data-math-inline="true"]').click();
  const popup = page.getByRole("dialog", { name: "Edit formula" });
  await popup.waitFor();
  const source = popup.getByLabel("LaTeX source");
  assert.equal(await source.inputValue(), "E=mc^2");
  await page.keyboard.type("\\frac{");
  await waitFor(async () => ((await popup.locator(".math-editor__error").textContent()) ?? "") !== "", "the error text");
  await page.keyboard.press("Control+a");
  await page.keyboard.type("E=mc^3");
  await waitFor(async () => (await popup.locator(".math-editor__error").textContent()) === "", "the error cleared");
  await page.keyboard.press("Enter");
  await popup.waitFor({ state: "detached" });
  const edited = FORMULA.replace("$E=mc^2$", "$E=mc^3$");
  await waitFor(() => readFormula() === edited, `the new formula on disk (have ${JSON.stringify(readFormula())})`);
  await context.close();
  assert.deepEqual(problems, []);
  fs.writeFileSync(path.join(notes, "formula.md"), FORMULA);
});

test("closing the tab right after typing keeps the last edit", async () => {
  const { context, page } = await openPage();
  await caretAfter(page, "Second paragraph.");
  await page.keyboard.type(" Last");
  await page.close({ runBeforeUnload: true });
  const edited = NOTE.replace("Second paragraph.", "Second paragraph. Last");
  await waitFor(() => readNote() === edited, `the last edit on disk (have ${JSON.stringify(readNote())})`);
  await context.close();
  fs.writeFileSync(path.join(notes, "note.md"), NOTE);
});

test("a note deleted under the page is never brought back; a reload says it is gone", async () => {
  const gone = path.join(notes, "gone.md");
  fs.writeFileSync(gone, "# Gone\n\nSoon.\n");
  const { context, page, writes } = await openPage(bridge("url", "gone.md"));
  fs.rmSync(gone);
  await page.getByText("This note was deleted. What you wrote is still here.").waitFor();
  assert.equal(await page.locator(".browser-document-status__chip").textContent(), "Needs attention");
  await caretAfter(page, "Soon.");
  await page.keyboard.type(" Still typing.");
  // The typing has gone through the save engine and a poll has seen the
  // file gone again: a write either would make has been made.
  await settleSaves(page);
  await waitForPolls(page, 1);
  assert.deepEqual(writes, []);
  assert.equal(fs.existsSync(gone), false);

  assert.equal(await keepAliveWritesOnLeaving(page, () => page.reload()), "0");
  await page.getByText("This document was moved or deleted").waitFor();
  assert.equal(await page.locator(".browser-document-status__chip").textContent(), "Unavailable");
  fs.writeFileSync(gone, "# Back\n");
  await page.getByRole("button", { name: "Retry" }).click();
  await waitFor(async () => (await page.locator(".ProseMirror h1").textContent().catch(() => null)) === "Back", "the note after Retry");
  await context.close();
});

test("a note made read-only under the page is never replaced; the page says so and saves once it may", async () => {
  const locked = path.join(notes, "locked.md");
  fs.writeFileSync(locked, "# Locked\n\nSoon.\n");
  const { context, page } = await openPage(bridge("url", "locked.md"));
  const statuses = [];
  page.on("response", (r) => r.request().method() === "PUT" && statuses.push(r.status()));
  fs.chmodSync(locked, 0o444);
  try {
    await caretAfter(page, "Soon.");
    await page.keyboard.type(" Typed.", { delay: 40 });
    await page.getByText("Lirn can’t save this note — the file is read-only.").waitFor();
    assert.equal(await page.locator(".browser-document-status__chip").textContent(), "Needs attention");
    await settleSaves(page);
    assert.ok(statuses.length > 0 && statuses.every((s) => s === 403), JSON.stringify(statuses));
    assert.equal(fs.readFileSync(locked, "utf8"), "# Locked\n\nSoon.\n");
    assert.equal(fs.statSync(locked).mode & 0o777, 0o444);
    assert.ok((await page.locator(".ProseMirror").textContent()).includes("Soon. Typed."));
  } finally {
    fs.chmodSync(locked, 0o644);
  }
  await page.getByRole("button", { name: "Try again" }).click();
  await waitFor(() => fs.readFileSync(locked, "utf8") === "# Locked\n\nSoon. Typed.\n", `the text on disk (have ${JSON.stringify(fs.readFileSync(locked, "utf8"))})`);
  await waitFor(async () => (await page.locator(".browser-document-status__chip").textContent()) === "Ready", "the chip back at Ready");
  await context.close();
});

test("a file that is not UTF-8 text says so, and nothing writes it", async () => {
  const picture = path.join(notes, "picture.md");
  const png = fs.readFileSync(path.join(notes, "pic.png"));
  fs.copyFileSync(path.join(notes, "pic.png"), picture);
  const url = bridge("url", "picture.md");
  const api = new URL(`/api/docs/${url.split("/d/")[1]}`, url).href;
  const reply = await fetch(api);
  assert.equal(reply.status, 422);
  assert.deepEqual(await reply.json(), { error: "not-text", message: "registered file is not UTF-8 text" });
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(60000);
  const writes = [];
  page.on("request", (r) => r.method() === "PUT" && writes.push(r.url()));
  await page.goto(url);
  await page.getByText("This document isn't text").waitFor();
  await page.getByText("The file this link points to isn't UTF-8 text, so Lirn can't show it.").waitFor();
  assert.equal(await page.locator(".browser-document-status__chip").textContent(), "Unavailable");
  assert.equal(await keepAliveWritesOnLeaving(page, () => page.goto(new URL("/health", noteUrl).href)), "0");
  await context.close();
  assert.deepEqual(writes, []);
  assert.deepEqual(fs.readFileSync(picture), png);
});

test("a CSV and a JSON link open in their data views and write nothing", async () => {
  for (const [name, view, text] of [
    ["table.csv", '[role="grid"] [role="gridcell"]', "moss"],
    ["config.json", ".data-view--json .data-fields__body", "theme"],
  ]) {
    const context = await browser.newContext();
    const page = await context.newPage();
    const writes = [];
    page.on("request", (r) => r.method() === "PUT" && writes.push(r.url()));
    await page.goto(bridge("url", name));
    await page.locator(`.browser-document__viewport ${view}`, { hasText: text }).first().waitFor({ timeout: 60000 });
    assert.equal(await page.locator(".browser-document-status__name").textContent(), name);
    assert.equal(await page.locator(".browser-document-status__chip").textContent(), "Ready");
    await waitForPolls(page, 1);
    await settleSaves(page);
    assert.equal(await keepAliveWritesOnLeaving(page, () => page.goto(new URL("/health", noteUrl).href)), "0");
    await context.close();
    assert.deepEqual(writes, []);
  }
});

test("a CSV cell typed in the browser changes only its bytes", async () => {
  const table = path.join(notes, "table.csv");
  const before = fs.readFileSync(table, "utf8");
  const context = await browser.newContext();
  const page = await context.newPage();
  page.setDefaultTimeout(60000);
  await page.goto(bridge("url", "table.csv"));
  await page.locator('[role="gridcell"]', { hasText: "moss" }).click();
  await page.locator(".data-grid__input").waitFor();
  await page.keyboard.press("Control+a");
  await page.keyboard.type("lichen, grey");
  await page.keyboard.press("Enter");
  const expected = before.replace("moss", '"lichen, grey"');
  await waitFor(() => fs.readFileSync(table, "utf8") === expected, `the cell on disk (have ${JSON.stringify(fs.readFileSync(table, "utf8"))})`);
  await context.close();
  fs.writeFileSync(table, before);
});

test("Open in Lirn starts the desktop program with the note", async () => {
  const { context, page } = await openPage();
  await page.getByRole("button", { name: "Open in Lirn" }).click();
  await page.locator(".lirn-banner", { hasText: "Opening in Lirn" }).waitFor();
  const args = await waitFor(() => fs.existsSync(path.join(root, "desktop-args")) && fs.readFileSync(path.join(root, "desktop-args"), "utf8"), "the desktop start");
  assert.ok(args.split("\n").includes(path.join(notes, "note.md")), args);
  await context.close();
});

// Notes of hostile shapes open in the view that can draw them (with the
// notice saying why), and the page answers a key while they load. How long
// each may take on a loaded machine: they took 1 to 4 s with the load at 35,
// and before the bounds the page showed nothing for minutes.
const HOSTILE_BOUND_MS = 30000;
const HOSTILE = [
  ["quotes.md", () => ">".repeat(100_000) + " deep\n", ".data-source .cm-content", ">>>>", /^Shown as plain text: its quotes and lists nest 100,000 levels/],
  ["table.md", () => "| a | b | c |\n| - | - | - |\n" + "| 1 | 2 | 3 |\n".repeat(714_286), ".data-source .cm-content", "| a | b | c |", /^Shown as plain text: one of its blocks runs 714,289 lines/],
  ["line.md", () => "lorem ipsum dolor ".repeat(1_111_112), ".data-source .cm-content", "lorem ipsum", /^Shown as plain text: one of its blocks holds 20,000,016 characters/],
  ["lists.md", () => "- ".repeat(100_000) + "x\n", ".data-source .cm-content", "- - - -", /^Shown as plain text: its quotes and lists nest 100,000 levels/],
  ["brackets.md", () => "[".repeat(50_000) + "\n", ".ProseMirror", "[[[[", null],
];

test("hostile notes open in the browser while the page answers keys", async () => {
  for (const [file, text, view, starts, notice] of HOSTILE) {
    fs.writeFileSync(path.join(notes, file), text());
    const written = fs.statSync(path.join(notes, file)).mtimeMs;
    const context = await browser.newContext();
    const page = await context.newPage();
    page.setDefaultTimeout(HOSTILE_BOUND_MS);
    await page.goto(bridge("url", file));
    // The key goes in once the note is being opened; Ctrl+F opens the find bar.
    await page.locator(".editor-state, .ProseMirror, .cm-content").first().waitFor();
    await page.keyboard.press("Control+f");
    await page.locator(".lirn-find-bar__input").waitFor();
    // The view is in the page before its first lines are drawn; a long line
    // is drawn only in part: its text is somewhere in the view.
    let drawn = "";
    await waitFor(
      async () => (drawn = (await page.locator(view).first().textContent()) ?? "").includes(starts),
      `${file} drawn in ${view} (have ${JSON.stringify(drawn.slice(0, 80))})`,
      HOSTILE_BOUND_MS,
    );
    if (notice) await page.locator(".editor-notice").first().waitFor();
    const shown = await page.locator(".editor-notice").allTextContents();
    if (notice) assert.match(shown.join(""), notice, file);
    else assert.deepEqual(shown, [], file);
    await settleSaves(page);
    assert.equal(fs.statSync(path.join(notes, file)).mtimeMs, written, `opening ${file} wrote it`);
    await context.close();
  }
});
