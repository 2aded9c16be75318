// Headless Chromium against a real bridge: the document page's security
// headers, its assets under the page policy, the link-unavailable page for a
// stale token, the page through the real local link proxy, and a host name
// rebound to the loopback address. Runs inside its own network namespace (see
// the ctest entry); LIRN_TESTHOST_BIN names the bridge test host and
// LIRN_LOCAL_PROXY_BIN the proxy.
import { spawn } from "node:child_process";
import net from "node:net";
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
let record;
const base = "http://127.0.0.1:9898";
const proxyPort = 8443;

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

  record = JSON.parse(fs.readFileSync(path.join(data, "browser_bridge.json"), "utf8"));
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
      // A site whose name an attacker pointed at the loopback address.
      "--host-resolver-rules=MAP evil.example 127.0.0.1",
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

// The page's own save, as its editor makes it: read, then write with the
// precondition. Resolves with the two statuses and the new content.
async function saveFromPage(page, next) {
  return page.evaluate(async ([t, content]) => {
    const read = await fetch(`/api/docs/${t}`, { cache: "no-store" });
    if (!read.ok) return { read: read.status };
    const { hash, mtime } = await read.json();
    const write = await fetch(`/api/docs/${t}`, {
      method: "PUT",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ content, expectedHash: hash, expectedMtime: mtime }),
    });
    return { read: read.status, write: write.status };
  }, [token, next]);
}

// A client that sends its request a byte a second, each well inside the
// proxy's per-read limit; it holds one connection for as long as it lasts.
function trickle(port) {
  const socket = net.connect(port, "127.0.0.1");
  socket.on("error", () => {});
  const bytes = "GET /d/x HTTP/1.1\r\nHost: lirn.localhost\r\nX-Pad: " + "a".repeat(200);
  let at = 0;
  const timer = setInterval(() => socket.write(bytes[at++ % bytes.length]), 1000);
  socket.on("close", () => clearInterval(timer));
  return () => (clearInterval(timer), socket.destroy());
}

test("through the local link proxy the page loads and saves, a trickler beside it", async () => {
  const err = fs.openSync(path.join(root, "proxy.err"), "w");
  const proxy = spawn(
    process.env.LIRN_LOCAL_PROXY_BIN,
    ["serve", "--bridge-port", "9898", "--proxy-port", String(proxyPort), "--proxy-secret", record.proxySecret],
    { stdio: ["ignore", "ignore", err] },
  );
  const context = await browser.newContext();
  try {
    const listening = () =>
      new Promise((resolve) => {
        const socket = net.connect(proxyPort, "127.0.0.1");
        socket.once("connect", () => (socket.destroy(), resolve(true)));
        socket.once("error", () => resolve(false));
      });
    const deadline = Date.now() + 15000;
    while (!(await listening())) {
      assert.ok(Date.now() < deadline, fs.readFileSync(path.join(root, "proxy.err"), "utf8"));
      await sleep(50);
    }
    const stopTrickle = trickle(proxyPort);
    try {
      const page = await context.newPage();
      const response = await page.goto(`http://lirn.localhost:${proxyPort}/d/${token}`);
      assert.equal(response.status(), 200);
      await page.waitForSelector("body[data-loaded]", { state: "attached" });
      assert.deepEqual(await saveFromPage(page, "saved through the proxy"), { read: 200, write: 200 });
      assert.equal(fs.readFileSync(path.join(root, "note.md"), "utf8"), "saved through the proxy");
      // A note over a mebibyte saves through the proxy too.
      const large = "# large\n" + "a line of the long note\n".repeat(100000);
      assert.deepEqual(await saveFromPage(page, large), { read: 200, write: 200 });
      assert.equal(fs.readFileSync(path.join(root, "note.md"), "utf8"), large);
      const notForwarded = await page.evaluate(() => fetch("/health").then((r) => r.status));
      assert.equal(notForwarded, 404);
    } finally {
      stopTrickle();
    }
  } finally {
    await context.close();
    proxy.kill("SIGTERM");
  }
});

test("a host name rebound to the loopback address reads and writes nothing", async () => {
  const before = fs.readFileSync(path.join(root, "note.md"), "utf8");
  const context = await browser.newContext();
  const page = await context.newPage();
  const response = await page.goto(`http://evil.example:9898/d/${token}`);
  assert.equal(response.status(), 421);
  assert.deepEqual(await saveFromPage(page, "overwritten"), { read: 421 });
  const write = await page.evaluate(
    (t) => fetch(`/api/docs/${t}`, { method: "PUT", headers: { "content-type": "application/json" }, body: "{}" }).then((r) => r.status),
    token,
  );
  assert.equal(write, 421);
  assert.equal(fs.readFileSync(path.join(root, "note.md"), "utf8"), before);
  await context.close();
});
