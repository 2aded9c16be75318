// The desktop shell's behaviours in the real program: session restore,
// the menu model, the navigation guard and the quit handshake.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { launchDesktop, makeHome, waitFor } from "./harness.mjs";

const sessionFile = (home) => path.join(home, "data", "co.corvath.lirn", "last_session.json");

test("a workspace comes back after a restart, and a deleted one shows the library with the skip logged", async () => {
  const home = makeHome();
  const folder = path.join(home, "home", "My Notes");
  fs.mkdirSync(folder, { recursive: true });

  let app = await launchDesktop({ home });
  try {
    const done = await app.invoke("register_active_workspace", { path: folder });
    assert.deepEqual(done, { ok: true, value: null });
  } finally {
    await app.close();
  }
  const written = JSON.parse(fs.readFileSync(sessionFile(home), "utf8"));
  assert.deepEqual(written, { version: 2, mode: "workspace", paths: [folder], hasOpenTabs: false });

  app = await launchDesktop({ home });
  try {
    await app.waitForPage();
    const href = await waitFor(async () => {
      const h = await app.execute("return location.href;");
      return h.includes("/workspace?") ? h : null;
    });
    assert.equal(href, "lirn://localhost/workspace?path=" + folder.split("/").map(encodeURIComponent).join("/").replace(/%20/g, "%20"));
  } finally {
    await app.close();
  }

  fs.rmSync(folder, { recursive: true });
  app = await launchDesktop({ home });
  try {
    await app.waitForPage();
    const logged = await waitFor(() => app.log().includes(`[lirn] skipped missing session path: ${folder}\n`));
    assert.ok(logged, app.log());
    assert.equal(await app.execute("return location.pathname;"), "/");
  } finally {
    await app.close();
  }
});

test("update_menu with ten recent documents yields the menu model", async () => {
  const home = makeHome();
  const dump = path.join(home, "menu.json");
  const app = await launchDesktop({ home, env: { LIRN_TEST_MENU_DUMP: dump } });
  try {
    const recentDocuments = Array.from({ length: 10 }, (_, i) => ({ path: `/n/${i}.md`, name: `Note ${i}` }));
    // The front end sends its own update_menu on boot (the dump appears)
    // and again when the reveal focuses the window; ours comes after them.
    await app.waitForPage();
    assert.ok(await waitFor(() => fs.existsSync(dump)), app.log());
    assert.ok(await waitFor(() => /\[lirn\] startup reveal \(.*→ main\n/.test(app.log())), app.log());
    // A focus change the page hears late sends once more: send ours until
    // the model in place is the one built from it.
    const model = await waitFor(async () => {
      const done = await app.invoke("update_menu", {
        recentDocuments,
        themeMode: "light",
        kind: "document",
        canReopenClosedTab: false,
      });
      assert.deepEqual(done, { ok: true, value: null });
      const built = JSON.parse(fs.readFileSync(dump, "utf8"));
      const recent = built.submenus?.[1]?.entries.find((e) => e.label === "Open Recent")?.entries ?? [];
      return recent.length === 10 ? built : null;
    });
    assert.ok(model, fs.readFileSync(dump, "utf8"));
    assert.deepEqual(model.submenus.map((s) => s.label), ["Lirn", "File", "Edit", "View", "Window", "Help"]);
    const file = model.submenus[1].entries;
    const recent = file.find((e) => e.label === "Open Recent").entries;
    assert.deepEqual(recent.slice(0, 8).map((e) => e.id), Array.from({ length: 8 }, (_, i) => `file:open-recent:${i}`));
    assert.equal(recent[8].kind, "separator");
    assert.deepEqual(recent[9], { kind: "item", id: "file:clear-recent", label: "Clear Menu", enabled: true });
    const byId = Object.fromEntries(file.filter((e) => e.id).map((e) => [e.id, e]));
    assert.equal(byId["file:new-file"].enabled, false);
    assert.equal(byId["file:close-tab"].accelerator, "CmdOrCtrl+W");
    assert.equal(byId["file:reopen-closed-tab"].accelerator, undefined);
    const appearance = model.submenus[3].entries.find((e) => e.label === "Appearance").entries;
    assert.deepEqual(appearance.map((e) => [e.id, e.checked]), [["view:theme-light", true], ["view:theme-dark", false]]);
  } finally {
    await app.close();
  }
});

test("the navigation guard keeps the page and hands a followed note link over", async () => {
  const home = makeHome();
  const note = path.join(home, "home", "plan.md");
  fs.writeFileSync(note, "# plan\n");
  fs.writeFileSync(path.join(home, "home", "photo.png"), "png");
  const app = await launchDesktop({ home });
  try {
    await app.waitForPage();
    await app.execute(`window.__opened = [];
      window.__LIRN__.listen("native:open-documents", (e) => window.__opened.push(...e.payload));`);
    await app.invoke("opened_documents_ready");
    const before = await app.execute("return location.href;");
    // Loads the page itself did not start: WebKit refuses file: links from
    // our pages before any policy is asked, so the driver starts them. The
    // driver may never answer a refused load; the race only stops the test
    // waiting for that answer. The last note is the marker: once it is
    // handed over, the guard has decided every load before it.
    const marker = path.join(home, "home", "later.md");
    fs.writeFileSync(marker, "# later\n");
    for (const href of [`file://${note}`, `file://${path.join(home, "home", "photo.png")}`, "https://example.com/", `file://${marker}`]) {
      await Promise.race([app.navigate(href), new Promise((r) => setTimeout(r, 3000))]);
    }
    const opened = await waitFor(() => app.execute("return window.__opened.includes(arguments[0]) ? window.__opened : null;", [marker]));
    assert.deepEqual(opened, [note, marker], app.log());
    // The page stays ours; the front end opens the handed-over notes in tabs
    // (document mode, since they lie in no workspace).
    const tabNames = () => app.execute(`return [...document.querySelectorAll(".lirn-tab__name")].map((t) => t.textContent);`);
    assert.ok(await waitFor(async () => (await tabNames()).includes("later")), app.log());
    assert.ok(before.startsWith("lirn://localhost/"), before);
    assert.equal(await app.execute("return location.href;"), "lirn://localhost/documents");
    assert.deepEqual(await tabNames(), ["plan", "later"]);
    assert.deepEqual(await app.execute("return window.__opened;"), [note, marker]);
  } finally {
    await app.close();
  }
});

// Each window flushes its edit on lirn://prepare-quit, then answers; `delays`
// maps a label to its delay, null for a window that never answers. The main
// window writes a note; the second one, which may not touch files, records
// its workspace in the session, so both flushes leave a trace on disk.
async function quitWithTwoWindows(delays) {
  const home = makeHome();
  const app = await launchDesktop({ home, extraWindows: ["second"] });
  const note = path.join(home, "home", "main.md");
  const secondWorkspace = path.join(home, "home", "second-workspace");
  try {
    for (const label of ["main", "second"]) {
      await app.switchToLabel(label);
      await app.waitForPage();
      // The front end answers at once where it has nothing to save; on the
      // print route it stays out of the handshake, so this script is the
      // second window's only answer.
      if (label === "second") {
        // The driver's answer is not waited for; the print page's own load is.
        await Promise.race([app.navigate("lirn://localhost/print"), new Promise((r) => setTimeout(r, 5000))]);
        const onPrint = () =>
          app
            .execute("return location.pathname === '/print' && !!window.__LIRN__ && document.readyState !== 'loading';")
            .catch(() => false);
        assert.ok(await waitFor(onPrint), "the second window did not load the print page");
      }
      await app.execute(`const [label, note, workspace, delay] = arguments;
        window.__LIRN__.listen("lirn://prepare-quit", () => {
          if (delay === null) return;
          setTimeout(async () => {
            try {
              if (label === "main") {
                await window.__LIRN__.invoke("plugin:fs|write_text_file", { path: note, contents: "unsaved edit" });
              } else {
                await window.__LIRN__.invoke("register_session_window", { label, path: workspace });
              }
            } finally {
              await window.__LIRN__.invoke("quit_ready");
            }
          }, delay);
        });`, [label, note, secondWorkspace, delays[label]]);
    }
    await app.switchToLabel("main");
    const started = Date.now();
    // The caption's close button: the handshake runs instead of a plain close.
    app.execute(`window.__LIRN__.invoke("plugin:window|close").catch(() => {});`).catch(() => {});
    const ended = await waitFor(() => !app.running(), 10000);
    const elapsed = Date.now() - started;
    const session = fs.existsSync(sessionFile(home)) ? JSON.parse(fs.readFileSync(sessionFile(home), "utf8")) : null;
    const noteText = fs.existsSync(note) ? fs.readFileSync(note, "utf8") : null;
    return { ended, elapsed, noteText, session, secondWorkspace, log: app.log() };
  } finally {
    await app.close();
  }
}

test("quitting waits until both windows wrote their edits", async () => {
  const run = await quitWithTwoWindows({ main: 0, second: 1000 });
  assert.ok(run.ended, run.log);
  assert.equal(run.noteText, "unsaved edit");
  assert.ok(run.session && run.session.paths.includes(run.secondWorkspace), JSON.stringify(run.session));
  assert.ok(run.elapsed >= 1000, `ended after ${run.elapsed} ms`);
  assert.ok(!run.log.includes("quit fallback"), run.log);
});

test("a window that never answers delays the exit by at most 2.5 s", async () => {
  const run = await quitWithTwoWindows({ main: 0, second: null });
  assert.ok(run.ended, run.log);
  assert.equal(run.noteText, "unsaved edit");
  assert.ok(run.elapsed >= 2400 && run.elapsed < 6000, `ended after ${run.elapsed} ms`);
  assert.ok(run.log.includes("[lirn] quit fallback"), run.log);
});

test("a note named on the command line is handed to the page, and the window is revealed once", async () => {
  const home = makeHome();
  const note = path.join(home, "home", "notes", "plan.md");
  fs.mkdirSync(path.dirname(note), { recursive: true });
  fs.writeFileSync(note, "# plan\n");
  // Long enough that a loaded machine's page reports before it.
  const revealDeadlineMs = 20000;
  const app = await launchDesktop({ home, args: [note], env: { LIRN_TEST_REVEAL_DEADLINE_MS: String(revealDeadlineMs) } });
  try {
    await app.waitForPage();
    // The front end takes the queued path itself and opens it in a tab; the
    // queue is then empty.
    const tabs = () => app.execute(`return [...document.querySelectorAll(".lirn-tab__name")].map((t) => t.textContent);`);
    assert.ok(await waitFor(async () => (await tabs()).includes("plan"), 10000), app.log());
    assert.deepEqual(await app.invoke("opened_documents_ready"), { ok: true, value: [] });
    const revealLines = () => app.log().split("\n").filter((l) => l.startsWith("[lirn] startup reveal (") && l.endsWith("→ main"));
    assert.ok(await waitFor(() => revealLines().length > 0), app.log());
    // Once the deadline, whose timer would reveal again, has run: the page's
    // own report revealed the window, once.
    assert.ok(await waitFor(() => app.log().includes("[lirn-test] startup deadline passed for main\n")), app.log());
    const reveals = revealLines();
    assert.equal(reveals.length, 1, app.log());
    assert.ok(!reveals[0].includes("(deadline)"), reveals[0]);
    assert.ok(!app.log().includes("startup deadline hit for main"), app.log());
  } finally {
    await app.close();
  }
});

test("only Ctrl+Q is bound natively: other accelerators reach the page as keys, not menu events", async () => {
  const app = await launchDesktop();
  try {
    await app.waitForPage();
    await app.execute(`window.__menu = []; window.__keys = [];
      window.__LIRN__.listen("menu:zoom-in", () => window.__menu.push("menu:zoom-in"));
      window.__LIRN__.listen("menu:new-file", () => window.__menu.push("menu:new-file"));
      window.addEventListener("keydown", (e) => e.ctrlKey && window.__keys.push(e.key), true);`);
    const menu = { recentDocuments: [], themeMode: "dark", kind: "workspace", canReopenClosedTab: false };
    assert.deepEqual(await app.invoke("update_menu", menu), { ok: true, value: null });
    assert.equal(await app.pressKeys("ctrl+equal"), 0);
    assert.equal(await app.pressKeys("ctrl+n"), 0);
    const keys = await waitFor(() => app.execute("return window.__keys.length >= 2 ? window.__keys : null;"), 5000);
    assert.deepEqual(keys, ["=", "n"], app.log());
    assert.deepEqual(await app.execute("return window.__menu;"), []);
  } finally {
    await app.close();
  }
});

test("the page's web process paints on the CPU unless the environment already chose", async () => {
  assert.equal(process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING, undefined);
  for (const [given, expected] of [[null, "1"], ["0", "0"]]) {
    const app = await launchDesktop({ env: given === null ? {} : { WEBKIT_SKIA_ENABLE_CPU_RENDERING: given } });
    try {
      await app.waitForPage();
      const env = app.webProcessEnv();
      assert.ok(env, "the program runs a web process");
      assert.equal(env.WEBKIT_SKIA_ENABLE_CPU_RENDERING, expected, `given ${given}`);
    } finally {
      await app.close();
    }
  }
});
