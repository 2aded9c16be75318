// The Agent Bridge served inside the real program: started at launch when the
// settings enable it, serving the embedded front end, and gone at exit.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fetchLocal, launchDesktop, makeHome } from "./harness.mjs";

const dataDir = (home) => path.join(home, "data", "co.corvath.lirn");
const discoveryFile = (home) => path.join(dataDir(home), "browser_bridge.json");

// Migrated settings with start at login off: the start-up reconciliation
// keeps the user's choice and starts no background helper.
function writeSettings(home, enabled) {
  fs.mkdirSync(dataDir(home), { recursive: true });
  fs.writeFileSync(path.join(dataDir(home), "agent_bridge.json"), JSON.stringify({ version: 1, enabled, startAtLogin: false, backgroundHelperMigrated: true, onboardingSeen: false }));
}

async function waitFor(fn, timeoutMs = 15000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value || Date.now() > until) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
}

test("enabled settings start the bridge at launch; it serves the embedded front end and leaves at exit", async () => {
  const home = makeHome();
  writeSettings(home, true);
  const note = path.join(home, "home", "note.md");
  fs.mkdirSync(path.dirname(note), { recursive: true });
  fs.writeFileSync(note, "# Hello\n");

  const app = await launchDesktop({ home });
  try {
    await app.waitForPage();
    const record = await waitFor(() => fs.existsSync(discoveryFile(home)) && JSON.parse(fs.readFileSync(discoveryFile(home), "utf8")));
    assert.ok(record, app.log());
    assert.equal(record.port, 9898);

    const health = await fetchLocal(9898, "GET", "/health");
    assert.equal(health.status, 200, health.text);

    const registered = await fetchLocal(9898, "POST", "/api/register", { registrationSecret: record.registrationSecret, path: note });
    assert.equal(registered.status, 200, registered.text);
    const url = new URL(JSON.parse(registered.text).url);
    assert.equal(url.port, "9898");
    assert.match(url.pathname, /^\/d\/[^/]+$/);

    const page = await fetchLocal(9898, "GET", url.pathname);
    assert.equal(page.status, 200, page.text);
    assert.match(page.type, /^text\/html/);
    // The page's own scripts come from the same embedded table.
    const script = page.text.match(/\/assets\/[^"']+\.js/);
    assert.ok(script, page.text.slice(0, 400));
    const asset = await fetchLocal(9898, "GET", script[0]);
    assert.equal(asset.status, 200);
    assert.match(asset.type, /javascript/);
    assert.equal((await fetchLocal(9898, "GET", "/assets/missing-file.js")).status, 404);

    // The caption's close button: the quit handshake, then the exit path.
    app.execute(`window.__LIRN__.invoke("plugin:window|close").catch(() => {});`).catch(() => {});
    assert.ok(await waitFor(() => !app.running(), 10000), app.log());
    assert.ok(!fs.existsSync(discoveryFile(home)), `discovery file left behind\n${app.log()}`);
    await assert.rejects(fetchLocal(9898, "GET", "/health"));
  } finally {
    await app.close();
  }
});

test("disabled settings start no bridge; enabling them later gets one from the supervisor", async () => {
  const home = makeHome();
  writeSettings(home, false);
  // The start-up trace says when the launch's bridge step, which would have
  // started it, is over.
  const app = await launchDesktop({ home, env: { LIRN_STARTUP_TRACE: "1" } });
  try {
    await app.waitForPage();
    assert.ok(await waitFor(() => /startup trace Agent Bridge helper refresh/.test(app.log())), app.log());
    assert.ok(!fs.existsSync(discoveryFile(home)), app.log());
    await assert.rejects(fetchLocal(9898, "GET", "/health"));
    assert.doesNotMatch(app.log(), /bridge startup failed/);

    writeSettings(home, true);
    const record = await waitFor(() => fs.existsSync(discoveryFile(home)) && JSON.parse(fs.readFileSync(discoveryFile(home), "utf8")), 12000);
    assert.ok(record, app.log());
    assert.equal((await fetchLocal(record.port, "GET", "/health")).status, 200);
  } finally {
    await app.close();
  }
});
