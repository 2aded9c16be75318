// Starts the real lirn-desktop under Xvfb and a private D-Bus session and
// drives its web views through WebKitWebDriver.
//
//   const app = await launchDesktop({ home });   // home: a temp dir, reused to restart
//   await app.invoke("plugin:app|version");      // { ok, value } or { ok: false, error, type }
//   await app.close();
//
// Environment: LIRN_DESKTOP_BIN names the program (the build sets it).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long any wait of these tests may last before it counts as failed. The
// machines they run on are loaded by other work (load 50 on 8 cores is
// ordinary), where a step that takes 200 ms on a quiet machine can take
// half a minute. Every wait ends as soon as its condition holds, so a long
// deadline costs only a run that fails anyway; no wait measures speed (that
// is the benchmarks' business).
export const PATIENCE_MS = 90000;

// Runs xdotool on `env`'s display with `xargs` that start by finding the
// program's visible window whose title matches `name` (the main window is
// shown only by the start-up reveal), waiting for it. Resolves with the
// exit code; a window that never shows ends the tool after PATIENCE_MS.
function xdotoolOnWindow(env, name, xargs) {
  return new Promise((resolve) => {
    const tool = spawn("xdotool", ["search", "--sync", "--onlyvisible", "--name", name, ...xargs], { env, stdio: "ignore" });
    const timer = setTimeout(() => tool.kill(), PATIENCE_MS);
    tool.on("exit", (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

// One request to a loopback server (the bridge); a body is sent as JSON.
export function fetchLocal(port, method, route, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : JSON.stringify(body);
    const req = http.request(
      {
        host: "127.0.0.1",
        port,
        method,
        path: route,
        headers: data === undefined ? {} : { "content-type": "application/json", "content-length": Buffer.byteLength(data) },
      },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => resolve({ status: res.statusCode, type: res.headers["content-type"], text: Buffer.concat(chunks).toString() }));
      },
    );
    req.on("error", reject);
    req.end(data);
  });
}

// Polls `fn` until it gives a truthy value or the time is up; gives the last
// value. A deadline shorter than PATIENCE_MS is raised to it: deadlines
// written for a quiet machine fail on a loaded one.
// The pause between looks grows from 50 ms to half a second: most looks run
// script in the page, and on a loaded machine a page asked every 50 ms
// spends its share of the processor answering instead of doing what the
// test waits for.
export async function waitFor(fn, timeoutMs = PATIENCE_MS) {
  const until = Date.now() + Math.max(timeoutMs, PATIENCE_MS);
  for (let pause = 50; ; pause = Math.min(pause * 1.5, 500)) {
    const value = await fn();
    if (value || Date.now() > until) return value;
    await new Promise((r) => setTimeout(r, pause));
  }
}

// Every home made here goes when the test file ends well; a failed file
// keeps its homes for a look at what the program wrote.
const homes = [];
process.on("exit", (code) => {
  if (code !== 0 || process.exitCode) return;
  for (const home of homes) fs.rmSync(home, { recursive: true, force: true });
});

export function makeHome(prefix = "lirn-e2e-") {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  homes.push(home);
  for (const d of ["home", "data", "cache", "config", "runtime"]) fs.mkdirSync(path.join(home, d), { mode: 0o700 });
  return home;
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(base, method, route, body) {
  const res = await fetch(base + route, {
    method,
    headers: body ? { "content-type": "application/json" } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await res.json();
  if (!res.ok) {
    const err = new Error(`${method} ${route}: ${res.status} ${JSON.stringify(json.value ?? json)}`);
    err.response = json;
    throw err;
  }
  return json.value;
}

function desktopEnv(home, env) {
  const out = {
    ...process.env,
    HOME: path.join(home, "home"),
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_RUNTIME_DIR: path.join(home, "runtime"),
    LIRN_ALLOW_AUTOMATION: "1",
    GDK_BACKEND: "x11",
    GTK_A11Y: "none",
    NO_AT_BRIDGE: "1",
    ...env,
  };
  delete out.DBUS_SESSION_BUS_ADDRESS;
  return out;
}

// Runs the program without a driver (so its web view keeps persistent
// storage, which automation-controlled views do not) and has it evaluate
// `script`, an async function body, in the main window once its page loaded;
// The test display. No key repeats: a key held down on a loaded machine
// (its release late by a second) would otherwise type again.
const XVFB_SERVER_ARGS = "-screen 0 1600x1200x24 -ardelay 60000 -arinterval 60000";

// the program then exits. Resolves with the script's JSON result.
export async function runProbe({ home = makeHome(), binary = process.env.LIRN_DESKTOP_BIN, script, env = {},
                                 timeoutMs = PATIENCE_MS }) {
  const child = spawn(
    "xvfb-run",
    ["-a", "-s", XVFB_SERVER_ARGS, "dbus-run-session", "--", binary],
    {
      env: desktopEnv(home, { LIRN_TEST_PROBE_SCRIPT: script, LIRN_TEST_PROBE_EXIT: "1", ...env }),
      detached: true,
      stdio: ["ignore", "pipe", "pipe"],
    },
  );
  let out = "";
  child.stdout.on("data", (c) => (out += c));
  child.stderr.on("data", (c) => (out += c));
  const timer = setTimeout(() => kill(child), timeoutMs);
  const { code } = await new Promise((resolve) => child.on("exit", (c, signal) => resolve({ code: c, signal })));
  clearTimeout(timer);
  const line = out.split("\n").find((l) => l.startsWith("[lirn-test] probe: "));
  if (!line) throw new Error(`the program reported no probe result (exit ${code}):\n${out}`);
  return { value: JSON.parse(line.slice("[lirn-test] probe: ".length)), code, output: out };
}

export async function launchDesktop({
  home = makeHome(),
  binary = process.env.LIRN_DESKTOP_BIN,
  args = [],
  env = {},
  extraWindows = [],
  startTimeoutMs = PATIENCE_MS,
} = {}) {
  if (!binary) throw new Error("LIRN_DESKTOP_BIN is not set");
  const port = await freePort();
  const childEnv = desktopEnv(home, {
    ...(extraWindows.length ? { LIRN_TEST_EXTRA_WINDOWS: extraWindows.join(",") } : {}),
    ...env,
  });
  const log = [];
  const child = spawn(
    "xvfb-run",
    ["-a", "-s", XVFB_SERVER_ARGS, "dbus-run-session", "--", "WebKitWebDriver", `--port=${port}`],
    { env: childEnv, detached: true, stdio: ["ignore", "pipe", "pipe"] },
  );
  const collect = (chunk) => {
    log.push(chunk.toString());
    if (log.length > 400) log.shift();
  };
  child.stdout.on("data", collect);
  child.stderr.on("data", collect);
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));

  const base = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + startTimeoutMs;
  for (;;) {
    try {
      const status = await request(base, "GET", "/status");
      if (status.ready !== false) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      kill(child);
      throw new Error(`WebKitWebDriver did not start:\n${log.join("")}`);
    }
    await sleep(100);
  }

  let sessionId;
  try {
    const created = await request(base, "POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] } },
      },
    });
    sessionId = created.sessionId;
  } catch (e) {
    kill(child);
    throw new Error(`${e.message}\n${log.join("")}`);
  }
  const s = (route) => `/session/${sessionId}${route}`;
  let pageOffset = null;
  // `base` with the program's own values of `names` (all of them when null).
  const programEnv = (names, base = process.env) => {
    const pid = programPid(child.pid, binary);
    if (!pid) throw new Error("the program is not running");
    const env = { ...base };
    for (const entry of fs.readFileSync(`/proc/${pid}/environ`, "utf8").split("\0")) {
      const eq = entry.indexOf("=");
      if (eq > 0 && (names === null || names.includes(entry.slice(0, eq)))) env[entry.slice(0, eq)] = entry.slice(eq + 1);
    }
    return env;
  };
  const DISPLAY_VARS = ["DISPLAY", "XAUTHORITY"];
  const run = (tool, xargs, env) =>
    new Promise((resolve) => {
      const p = spawn(tool, xargs, { env, stdio: ["ignore", "pipe", "ignore"] });
      let out = "";
      p.stdout.on("data", (c) => (out += c));
      p.on("exit", () => resolve(out.trim()));
    });

  const app = {
    home,
    log: () => log.join(""),
    async executeAsync(script, scriptArgs = []) {
      return request(base, "POST", s("/execute/async"), { script, args: scriptArgs });
    },
    async execute(script, scriptArgs = []) {
      return request(base, "POST", s("/execute/sync"), { script, args: scriptArgs });
    },
    // Starts a second lirn-desktop with `args` in `cwd`, in the same display
    // and D-Bus session as the running one; resolves with its exit code and
    // output once it ended.
    async runSecondInstance(secondArgs, cwd, timeoutMs = PATIENCE_MS) {
      const env = programEnv(null, {});
      delete env.LIRN_ALLOW_AUTOMATION;
      const second = spawn(binary, secondArgs, { cwd, env, stdio: ["ignore", "pipe", "pipe"] });
      let output = "";
      second.stdout.on("data", (c) => (output += c));
      second.stderr.on("data", (c) => (output += c));
      const timer = setTimeout(() => second.kill("SIGKILL"), timeoutMs);
      const code = await new Promise((resolve) => second.on("exit", (c) => resolve(c)));
      clearTimeout(timer);
      return { code, output };
    },
    // Asks the driver to load `url` in the current window (a navigation the
    // page did not start); resolves with the driver's answer or error text.
    async navigate(url) {
      return request(base, "POST", s("/url"), { url }).then(
        () => ({ ok: true }),
        (e) => ({ ok: false, error: e.message }),
      );
    },
    // Runs xdotool on the program's display; resolves with what it printed.
    xdotool(xargs) {
      return run("xdotool", xargs, programEnv(DISPLAY_VARS));
    },
    // Moves the real pointer to a point of the main window's page. Where the
    // page lies on the screen is learnt once, from a pointer moved there.
    async pointAt({ x, y }) {
      if (!pageOffset) {
        await app.execute(`window.addEventListener("mousemove", (e) => { window.__lirnTestPointer = { x: e.clientX, y: e.clientY }; }, true);`);
        const seen = await waitFor(async () => {
          await app.xdotool(["mousemove", "600", "300"]);
          await app.xdotool(["mousemove", "601", "301"]);
          return app.execute("return window.__lirnTestPointer ?? null;");
        });
        if (!seen) throw new Error("the page saw no pointer");
        pageOffset = { x: 601 - seen.x, y: 301 - seen.y };
      }
      await app.xdotool(["mousemove", String(Math.round(x + pageOffset.x)), String(Math.round(y + pageOffset.y))]);
    },
    // A real click at a point of the main window's page.
    async clickAt(point) {
      await app.pointAt(point);
      await app.xdotool(["click", "1"]);
    },
    // Presses a key chord through the driver's synthesised input, for
    // example ["\uE009", "="] for Control and "=".
    async pressKeys(chord, windowName = "^Lirn$") {
      // The driver has no input actions here: xdotool types into the
      // program's display (its focused window). No window manager runs
      // under Xvfb: focus the program's window first, once the reveal has
      // shown it. One tool run per press: on a loaded machine every process
      // started costs.
      return xdotoolOnWindow(programEnv(DISPLAY_VARS), windowName, ["windowfocus", "--sync", "key", "--clearmodifiers", chord]);
    },
    // Drags `paths` from another program (a small GTK window placed at the
    // right of the screen) to `to` in the program's window, with real
    // pointer events. `onOver` runs while the pointer rests over the target,
    // before the button is released. Resolves once released.
    async dragFilesFromOtherProgram(paths, to, onOver = async () => {}) {
      const source = process.env.LIRN_TEST_DRAG_SOURCE;
      if (!source) throw new Error("LIRN_TEST_DRAG_SOURCE is not set");
      const env = programEnv([...DISPLAY_VARS, "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"], { ...process.env, GDK_BACKEND: "x11" });
      const xdotool = (xargs) => run("xdotool", xargs, env);
      // What the program tells the page of the drag.
      await app.execute(
        `window.__lirnTestDrag = [];
         window.__LIRN__.listen("lirn://drag-drop", (e) => window.__lirnTestDrag.push(e.payload.type));`,
      );
      const heard = async (types) =>
        assert(
          await waitFor(() => app.execute("return window.__lirnTestDrag.some((t) => arguments[0].includes(t));", [types]), 20000),
          `the page heard no drag ${types.join(" or ")}`,
        );
      const drag = spawn(source, paths, { env, stdio: "ignore" });
      try {
        // GTK maps a 1x1 leader window besides the toplevel.
        const window = await waitFor(async () => {
          for (const id of (await xdotool(["search", "--onlyvisible", "--name", "^lirn-test-drag-source$"])).split("\n").filter(Boolean)) {
            if (!/Geometry: 1x1\b/.test(await xdotool(["getwindowgeometry", id]))) return id;
          }
          return null;
        }, 20000);
        assert(window, "the other program showed no window");
        await xdotool(["windowmove", window, "1300", "100"]);
        assert(
          await waitFor(async () => /Position: 1300,100\b/.test(await xdotool(["getwindowgeometry", window])), 20000),
          "the other program's window did not move",
        );
        await xdotool(["mousemove", "1350", "150"]);
        await xdotool(["mousedown", "1"]);
        // A hand's pace: twenty steps, 40 ms apart.
        for (let i = 1; i <= 20; i++) {
          await xdotool(["mousemove", String(Math.round(1350 + ((to.x - 1350) * i) / 20)), String(Math.round(150 + ((to.y - 150) * i) / 20))]);
          await sleep(40);
        }
        await heard(["enter", "over"]);
        await onOver();
        await xdotool(["mouseup", "1"]);
        await heard(["drop", "leave"]);
      } finally {
        drag.kill();
      }
    },
    // Types `text` with real key presses into the program's window (its
    // title ends in "Lirn", with or without a workspace name before it).
    // "--" ends the options, so a text starting with "-" is typed too.
    async typeText(text, delayMs = 15) {
      return xdotoolOnWindow(programEnv(DISPLAY_VARS), "Lirn$", [
        "windowfocus", "--sync", "type", "--delay", String(delayMs), "--clearmodifiers", "--", text,
      ]);
    },
    // The environment of the program's page process (WebKitWebProcess), as
    // a map; null while it has none.
    webProcessEnv() {
      const pid = programPid(child.pid, binary);
      if (!pid) throw new Error("the program is not running");
      const tree = descendants(pid);
      for (const p of tree) {
        try {
          if (!fs.readFileSync(`/proc/${p}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
          const env = {};
          for (const entry of fs.readFileSync(`/proc/${p}/environ`, "utf8").split("\0")) {
            const eq = entry.indexOf("=");
            if (eq > 0) env[entry.slice(0, eq)] = entry.slice(eq + 1);
          }
          return env;
        } catch { /* gone */ }
      }
      return null;
    },
    // Whether the program itself still runs (the driver may outlive it).
    running() {
      return programRunning(child.pid, binary);
    },
    // A PNG of the current page (Buffer).
    async screenshot() {
      return Buffer.from(await request(base, "GET", s("/screenshot")), "base64");
    },
    async windowHandles() {
      return request(base, "GET", s("/window/handles"));
    },
    async switchTo(handle) {
      return request(base, "POST", s("/window"), { handle });
    },
    // Switches to the window whose page reports `label`.
    async switchToLabel(label, timeoutMs = PATIENCE_MS) {
      const until = Date.now() + Math.max(timeoutMs, PATIENCE_MS);
      for (;;) {
        for (const h of await app.windowHandles()) {
          await app.switchTo(h);
          const l = await app.execute("return window.__LIRN__ ? window.__LIRN__.label : null;").catch(() => null);
          if (l === label) return h;
        }
        if (Date.now() > until) throw new Error(`no window labelled ${label}`);
        await sleep(200);
      }
    },
    // Waits until the current page is one of ours with the page API.
    async waitForPage(timeoutMs = PATIENCE_MS) {
      const until = Date.now() + Math.max(timeoutMs, PATIENCE_MS);
      for (;;) {
        const ready = await app
          .execute("return !!window.__LIRN__ && location.href.startsWith('lirn://') && document.readyState !== 'loading';")
          .catch(() => false);
        if (ready) return;
        if (Date.now() > until) throw new Error(`page did not load\n${log.join("")}`);
        await sleep(100);
      }
    },
    // Settles the page's save engine: every edit an editor still batches is
    // handed over and every write has ended. A check that nothing was
    // written looks after this, never after a sleep.
    async settleSaves() {
      const settled = await app.executeAsync(
        `const done = arguments[arguments.length - 1];
         if (!window.__lirnSettleSaves) done("the page has no save engine to settle");
         else window.__lirnSettleSaves().then(() => done(true), (e) => done(String(e)));`,
      );
      assert.equal(settled, true, "the save engine did not settle");
    },
    // Calls a command through the page's invoke; never throws for a rejection.
    async invoke(cmd, invokeArgs) {
      await app.waitForPage();
      return app.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__LIRN__.invoke(arguments[0], arguments[1]).then(
           (value) => done({ ok: true, value }),
           (error) => done({ ok: false, error, type: typeof error }));`,
        invokeArgs === undefined ? [cmd] : [cmd, invokeArgs],
      );
    },
    async close() {
      try {
        await request(base, "DELETE", s(""));
      } catch {
        // the program may already be gone
      }
      // The driver keeps serving after the session ends: wait for the
      // program itself to leave, then stop the driver and the display.
      const until = Date.now() + PATIENCE_MS;
      while (programRunning(child.pid, binary) && Date.now() < until) await sleep(100);
      app.exitedCleanly = !programRunning(child.pid, binary);
      kill(child);
      await exited;
    },
  };
  return app;
}

// Makes `ws` the library's only workspace (with `storage`, more entries for
// localStorage), reloads the page and opens it from the picker.
// Clicks the tree row of a file; false while the row is not drawn yet.
// The tree draws only the rows in view: a row not drawn yet is looked for a
// page further down (from the top again past the end), so a caller that
// retries reaches any row.
export function clickTreeRow(app, filePath) {
  return app.execute(
    `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
     if (!r) {
       const tree = document.querySelector(".lirn-tree");
       if (tree) {
         const end = tree.scrollTop + tree.clientHeight >= tree.scrollHeight - 1;
         tree.scrollTop = end ? 0 : tree.scrollTop + Math.max(tree.clientHeight - 40, 40);
       }
       return false;
     }
     r.scrollIntoView({ block: "nearest" });
     r.click();
     return true;`,
    [filePath],
  );
}

export async function openWorkspace(app, ws, name, storage = {}) {
  await app.waitForPage();
  await app.execute(
    `const now = Date.now();
     localStorage.setItem("lirn-workspace-library-v1",
       JSON.stringify([{ path: arguments[0], name: arguments[1], parent: "~", addedAt: now, lastOpened: now }]));
     localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
     for (const [key, value] of Object.entries(arguments[2])) localStorage.setItem(key, value);
     location.reload();`,
    [ws, name, storage],
  );
  await app.waitForPage();
  const listed = await waitFor(
    () =>
      app.execute(
        `const b = document.querySelector(\`button.lirn-row[title="\${CSS.escape(arguments[0])}"]\`);
         if (!b) return false;
         b.click();
         return true;`,
        [ws],
      ),
  );
  if (!listed) throw new Error(`${ws} is not in the picker:\n${await app.execute("return document.body.innerText;")}`);
}

// The pid of the running `binary` in the process group `pgid`, or null.
// The process and every process it started, parents before children.
export function descendants(pid) {
  const out = [pid];
  for (let i = 0; i < out.length; i++) {
    let tasks = [];
    try { tasks = fs.readdirSync(`/proc/${out[i]}/task`); } catch { continue; }
    for (const tid of tasks) {
      try {
        const kids = fs.readFileSync(`/proc/${out[i]}/task/${tid}/children`, "utf8").trim();
        if (kids) out.push(...kids.split(/\s+/).map(Number));
      } catch { /* gone */ }
    }
  }
  return out;
}

function programPid(pgid, binary) {
  for (const pid of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[2]) !== pgid || fields[0] === "Z") continue;
      const argv0 = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0];
      if (argv0 === binary) return Number(pid);
    } catch {
      // raced with its exit
    }
  }
  return null;
}

const programRunning = (pgid, binary) => programPid(pgid, binary) !== null;

function kill(child) {
  try {
    process.kill(-child.pid, "SIGTERM");
  } catch {
    // already gone
  }
}
