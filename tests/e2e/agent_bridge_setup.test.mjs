// Turning the Agent Bridge on, using it, repairing it and turning it off in
// the real program, through the commands the Use in Agent section calls.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { chromium } from "./bridge-browser/node_modules/playwright-core/index.mjs";
import { launchDesktop, makeHome } from "./harness.mjs";

async function waitFor(fn, timeoutMs = 15000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value || Date.now() > until) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Bridge helpers serving this test's data directory.
function helpers(home) {
  const marker = `XDG_DATA_HOME=${path.join(home, "data")}`;
  const pids = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0");
      if (!cmdline[0]?.endsWith("lirn-bridge") || cmdline[1] !== "serve") continue;
      if (fs.readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(marker)) pids.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return pids;
}

async function ok(app, cmd, args) {
  const answer = await app.invoke(cmd, args);
  assert.ok(answer.ok, `${cmd}: ${answer.error}\n${app.log()}`);
  return answer.value;
}

const key = (init) =>
  `window.dispatchEvent(new KeyboardEvent("keydown", Object.assign({ bubbles: true, cancelable: true }, ${JSON.stringify(init)})));`;
const ctrlL = key({ key: "l", code: "KeyL", ctrlKey: true });

const states = (status) => status.rows.map((row) => `${row.label}: ${row.state}`);

// Clicks the element `selector` names ("$0" stands for the escaped first
// argument) once it is there and enabled; false when it never is.
const clickWhenReady = (app, selector, args = []) =>
  waitFor(() =>
    app.execute(
      `const el = document.querySelector(${JSON.stringify(selector)}.replace("$0", CSS.escape(arguments[0] ?? "")));
       if (!el || el.disabled) return false;
       el.click();
       return true;`,
      args,
    ),
  );

// Puts the folder `ws` in the workspace library and opens it from the picker.
async function openWorkspace(app, ws) {
  await app.waitForPage();
  await app.execute(
    `const now = Date.now();
     localStorage.setItem("lirn-workspace-library-v1",
       JSON.stringify([{ path: arguments[0], name: "Notes", parent: "~", addedAt: now, lastOpened: now }]));
     localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
     location.reload();`,
    [ws],
  );
  await app.waitForPage();
  return clickWhenReady(app, 'button.lirn-row[title="$0"]', [ws]);
}

test("setup installs everything, links open in a browser, repair restores the command, disable turns it all off", async () => {
  const home = makeHome();
  const user = path.join(home, "home");
  for (const dir of [".claude", ".cursor", "notes"]) fs.mkdirSync(path.join(user, dir), { recursive: true });
  const note = path.join(user, "notes", "note.md");
  fs.writeFileSync(note, "# Hello from the agent test\n\nSome text.\n");
  const shim = path.join(user, ".local", "bin", "lirn-bridge");
  const autostart = path.join(home, "config", "autostart", "co.corvath.lirn.agent-bridge.desktop");

  const app = await launchDesktop({ home });
  let browser;
  try {
    await app.waitForPage();
    const off = await ok(app, "get_agent_bridge_status");
    assert.equal(off.enabled, false);
    assert.deepEqual(off.rows.map((r) => r.state), ["disabled", "disabled", "disabled", "disabled", "disabled"]);

    const on = await ok(app, "setup_agent_bridge");
    assert.equal(on.enabled, true);
    assert.equal(on.repairRequired, false);
    assert.deepEqual(states(on), [
      "Background bridge: ready",
      "Lirn command: ready",
      "Codex skill: ready",
      "Claude skill: ready",
      "Cursor integration: ready",
    ]);
    for (const file of [shim, autostart, ...[".codex", ".claude", ".cursor"].map((d) => path.join(user, d, "skills", "lirn", "SKILL.md"))]) {
      assert.ok(fs.existsSync(file), file);
    }
    assert.match(fs.readFileSync(autostart, "utf8"), /--start-bridge-helper/);

    const link = await ok(app, "create_agent_bridge_link", { path: note, assetRoot: null });
    assert.equal(link.state, "url", JSON.stringify(link));
    browser = await chromium.launch({
      executablePath: "/usr/bin/chromium",
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
    });
    const page = await (await browser.newContext()).newPage();
    const response = await page.goto(link.url);
    assert.equal(response.status(), 200);
    assert.equal(await page.title(), "Lirn \u2014 note.md");
    const served = await page.evaluate(async (u) => (await fetch(u)).text(), link.url.replace("/d/", "/api/docs/"));
    assert.match(served, /Hello from the agent test/);

    fs.rmSync(shim);
    const broken = await ok(app, "get_agent_bridge_status");
    // A "Lirn links" row can lead while the in-app bridge and the helper it
    // started settle who serves the preferred port: find the row by its label.
    const command = (status) => status.rows.find((r) => r.label === "Lirn command");
    assert.notEqual(command(broken).state, "ready", states(broken).join("\n"));
    const repaired = await ok(app, "repair_agent_bridge_setup");
    assert.ok(fs.existsSync(shim));
    assert.equal(command(repaired).state, "ready", states(repaired).join("\n"));

    const running = await waitFor(() => helpers(home).length > 0 && helpers(home), 5000);
    assert.ok(running, `no background helper was running\n${app.log()}`);
    const disabled = await ok(app, "disable_agent_bridge");
    assert.equal(disabled.enabled, false);
    assert.ok(!fs.existsSync(autostart));
    assert.ok(fs.existsSync(shim), "disable leaves the command in place");
    assert.ok(await waitFor(() => running.every((pid) => !fs.existsSync(`/proc/${pid}`) || fs.readFileSync(`/proc/${pid}/stat`, "utf8").includes(") Z ")), 10000), "the helper kept running");
  } finally {
    await browser?.close();
    await app.close();
    for (const pid of helpers(home)) process.kill(pid, "SIGKILL");
  }
});

test("in the window: Ctrl+L while off opens Use in Agent, its switch sets everything up and takes the banner down, then Ctrl+L copies a link", async () => {
  const home = makeHome();
  const user = path.join(home, "home");
  for (const dir of [".claude", ".cursor"]) fs.mkdirSync(path.join(user, dir), { recursive: true });
  const ws = path.join(user, "Notes");
  fs.mkdirSync(ws);
  const note = path.join(ws, "note.md");
  fs.writeFileSync(note, "# A note\n");
  const app = await launchDesktop({ home });
  const text = () => app.execute("return document.body.innerText;");
  const click = (selector, args) => clickWhenReady(app, selector, args);
  try {
    assert.ok(await openWorkspace(app, ws), await text());
    assert.ok(await click('.lirn-tree-row[data-path="$0"]', [note]), await text());
    assert.ok(await waitFor(() => app.execute(`return !!document.querySelector(".lirn-tab[data-active='true']");`)));

    await app.execute(ctrlL);
    assert.ok(await waitFor(async () => (await text()).includes("Enable Use in Agent in Settings")), await text());
    assert.ok(await click('[role="switch"][aria-label="Enable Use in Agent"]'), await text());
    const ready = await waitFor(
      () =>
        app.execute(
          `const q = (s) => document.querySelector(s);
           return !!(q('[role="switch"][aria-label="Disable Use in Agent"][aria-checked="true"]') &&
             q('[data-row="cli"][data-state="ready"]') && q('[aria-label="Codex installed"]') &&
             q('[aria-label="Claude Code installed"]') && q('[aria-label="Cursor installed"]') &&
             q('[role="switch"][aria-label="Turn off background links"]'));`,
        ),
      20000,
    );
    assert.ok(ready, `${await text()}\n${app.log()}`);
    // No Codex on this machine: its skill goes where Codex reads skills, and
    // the badge says the skill was installed, not that Codex is there.
    assert.ok(fs.existsSync(path.join(user, ".codex", "skills", "lirn", "SKILL.md")));
    assert.equal(await app.execute(`return document.querySelector('[aria-label="Codex installed"] .lirn-agent-badge__state')?.textContent ?? null;`), "Skill installed");
    // What the banner reported is no longer so.
    const gone = await waitFor(() => app.execute(`return ![...document.querySelectorAll(".lirn-banner:not(.is-dismissing)")].some((b) => b.innerText.includes("Use in Agent unavailable"));`), 20000);
    assert.ok(gone, await text());
    assert.ok(fs.existsSync(path.join(user, ".local", "bin", "lirn-bridge")));
    assert.ok(fs.existsSync(path.join(home, "config", "autostart", "co.corvath.lirn.agent-bridge.desktop")));

    assert.ok(await click('button[aria-label="Close settings"]'));
    await app.execute(ctrlL);
    assert.ok(await waitFor(async () => (await text()).includes("Agent link copied"), 15000), `${await text()}\n${app.log()}`);
  } finally {
    await app.close();
    for (const pid of helpers(home)) process.kill(pid, "SIGKILL");
  }
});

// How long each Agent Bridge command kept the window's thread, from the
// program's own log: the time its dispatch took before the main loop ran on.
// A loaded machine stalls the main loop by itself, so gaps seen from outside
// would blame the command for the machine; the dispatch time is the
// command's own share. Setup binds ports, probes health and starts a helper,
// disable waits for the bridge to drain: none of that may happen there.
const dispatchTimes = (log) =>
  [...log.matchAll(/\[lirn-test\] dispatch of (\S+) held its thread ([\d.]+) ms/g)].map((m) => ({ command: m[1], ms: Number(m[2]) }));

test("switching Use in Agent on and off never holds the window's thread", async () => {
  const home = makeHome();
  const user = path.join(home, "home");
  fs.mkdirSync(path.join(user, ".claude"), { recursive: true });
  const ws = path.join(user, "Notes");
  fs.mkdirSync(ws);
  fs.writeFileSync(path.join(ws, "note.md"), "# A note\n");
  const app = await launchDesktop({ home, env: { LIRN_TEST_LOG_DISPATCH_TIMES: "1" } });
  const text = () => app.execute("return document.body.innerText;");
  const click = (selector) => clickWhenReady(app, selector);
  try {
    assert.ok(await openWorkspace(app, ws), await text());
    assert.ok(await waitFor(() => app.execute("return !!document.querySelector('.lirn-tree-row');")), await text());
    // Ctrl+L with nothing open goes to the Use in Agent settings.
    assert.equal(await app.pressKeys("ctrl+l", "Lirn$"), 0);
    const enable = '[role="switch"][aria-label="Enable Use in Agent"]:not([disabled])';
    const disable = '[role="switch"][aria-label="Disable Use in Agent"][aria-checked="true"]:not([disabled])';
    assert.ok(await click(enable), await text());
    assert.ok(await waitFor(() => app.execute(`return !!document.querySelector(arguments[0]);`, [disable]), 30000), `${await text()}\n${app.log()}`);
    assert.ok(await click(disable), await text());
    assert.ok(await waitFor(() => app.execute(`return !!document.querySelector(arguments[0]);`, [enable]), 30000), `${await text()}\n${app.log()}`);

    const times = dispatchTimes(app.log()).filter((t) => t.command.includes("agent_bridge"));
    const seen = new Set(times.map((t) => t.command));
    for (const command of ["setup_agent_bridge", "disable_agent_bridge"]) assert.ok(seen.has(command), `${command} was not dispatched\n${app.log()}`);
    const held = times.filter((t) => t.ms > 50);
    assert.deepEqual(held, [], JSON.stringify(times));
  } finally {
    await app.close();
    for (const pid of helpers(home)) process.kill(pid, "SIGKILL");
  }
});
