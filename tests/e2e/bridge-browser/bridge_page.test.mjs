// Headless Chromium against a real bridge: the document page's security
// headers, its assets under the page policy, and the link-unavailable page
// for a stale token. Runs inside its own network namespace (see the ctest
// entry); LIRN_TESTHOST_BIN names the bridge test host.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const CSP =
  "default-src 'self'; connect-src 'self'; img-src 'self' data: https: http:; " +
  "style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'";

let root;
let host;
let browser;
let token;
const base = "http://127.0.0.1:9898";

async function waitFor(check, what, ms = 15000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), "lirn-bridge-browser-"));
  const web = path.join(root, "web");
  fs.mkdirSync(path.join(web, "assets"), { recursive: true });
  fs.writeFileSync(
    path.join(web, "index.html"),
    '<!doctype html><html><head><meta charset="utf-8"><title>Lirn</title>' +
      '<script type="module" src="/assets/app-1.js"></script></head><body></body></html>',
  );
  fs.writeFileSync(
    path.join(web, "assets", "app-1.js"),
    "const res = await fetch('/api/docs/' + location.pathname.split('/')[2]);\n" +
      "document.body.dataset.loaded = String((await res.json()).content);\n",
  );
  fs.writeFileSync(path.join(root, "note.md"), "hello from the bridge");
  const data = path.join(root, "data");
  const err = fs.openSync(path.join(root, "host.err"), "w");
  host = spawn(process.env.LIRN_TESTHOST_BIN, ["--app-data", data, "--assets", web], {
    stdio: ["ignore", "pipe", err],
  });
  let out = "";
  host.stdout.on("data", (chunk) => (out += chunk));
  await waitFor(() => out.includes("ready 9898"), "the bridge to start");

  const record = JSON.parse(fs.readFileSync(path.join(data, "browser_bridge.json"), "utf8"));
  const res = await fetch(base + "/api/register", {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ registrationSecret: record.registrationSecret, path: path.join(root, "note.md") }),
  });
  assert.equal(res.status, 200);
  token = (await res.json()).token;

  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
});

after(async () => {
  await browser?.close();
  if (host && host.exitCode === null) {
    host.kill("SIGTERM");
    await new Promise((r) => host.once("exit", r));
  }
  if (root) fs.rmSync(root, { recursive: true, force: true });
});

test("the document page carries the security headers and runs its assets", async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const asset = page.waitForResponse((r) => r.url().endsWith("/assets/app-1.js"));
  const response = await page.goto(`${base}/d/${token}`);
  assert.equal(response.status(), 200);
  const headers = response.headers();
  assert.equal(headers["content-type"], "text/html");
  assert.equal(headers["content-security-policy"], CSP);
  assert.equal(headers["referrer-policy"], "no-referrer");
  assert.equal(headers["x-content-type-options"], "nosniff");
  assert.equal(headers["cache-control"], "no-cache, must-revalidate");
  assert.equal(headers["access-control-allow-origin"], undefined);
  assert.equal(await page.title(), "Lirn \u2014 note.md");
  const og = await page.getAttribute('meta[property="og:title"]', "content");
  assert.equal(og, "Lirn \u2014 note.md");

  const script = await asset;
  assert.equal(script.headers()["cache-control"], "public, max-age=31536000, immutable");
  await page.waitForSelector("body[data-loaded]", { state: "attached" });
  assert.equal(await page.getAttribute("body", "data-loaded"), "hello from the bridge");
  await context.close();
});

test("a stale token shows the link-unavailable page", async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const response = await page.goto(`${base}/d/AAAAAAAAAAAAAAAA`);
  assert.equal(response.status(), 404);
  const headers = response.headers();
  assert.equal(headers["content-type"], "text/html; charset=utf-8");
  assert.equal(headers["content-security-policy"], CSP);
  assert.equal(headers["cache-control"], undefined);
  assert.equal(await page.title(), "Lirn \u2014 link unavailable");
  assert.equal(await page.textContent("h1"), "This Lirn link isn't available");
  await context.close();
});
