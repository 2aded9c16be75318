// The desktop shell's behaviours in the real program: session restore,
// the menu model, the navigation guard and the quit handshake.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { launchDesktop, makeHome } from "./harness.mjs";

const sessionFile = (home) => path.join(home, "data", "co.corvath.lirn", "last_session.json");

async function waitFor(fn, timeoutMs = 10000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > until) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
}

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
    // The front end sends its own update_menu on boot; ours comes after it.
    await app.waitForPage();
    await new Promise((r) => setTimeout(r, 1500));
    const done = await app.invoke("update_menu", {
      recentDocuments,
      themeMode: "light",
      kind: "document",
      canReopenClosedTab: false,
    });
    assert.deepEqual(done, { ok: true, value: null });
    const model = JSON.parse(fs.readFileSync(dump, "utf8"));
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
    // our pages before any policy is asked, so the driver starts them.
    for (const href of [`file://${note}`, `file://${path.join(home, "home", "photo.png")}`, "https://example.com/"]) {
      await Promise.race([app.navigate(href), new Promise((r) => setTimeout(r, 3000))]);
    }
    const opened = await waitFor(() => app.execute("return window.__opened.length ? window.__opened : null;"), 5000);
    assert.deepEqual(opened, [note]);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await app.execute("return location.href;"), before);
    assert.deepEqual(await app.execute("return window.__opened;"), [note]);
  } finally {
    await app.close();
  }
});
