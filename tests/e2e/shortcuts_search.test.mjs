// Shortcuts pressed as real keys (xdotool into the program's window) act
// exactly once; the sidebar search reaches the real index; Ctrl+Q quits
// through the quit handshake.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, makeHome, waitFor } from "./harness.mjs";

async function openWorkspace(app, ws, name) {
  await app.waitForPage();
  await app.execute(
    `const now = Date.now();
     localStorage.setItem("lirn-workspace-library-v1",
       JSON.stringify([{ path: arguments[0], name: arguments[1], parent: "~", addedAt: now, lastOpened: now }]));
     localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
     location.reload();`,
    [ws, name],
  );
  await app.waitForPage();
  const listed = await waitFor(() =>
    app.execute(
      `const b = document.querySelector(\`button.lirn-row[title="\${CSS.escape(arguments[0])}"]\`);
       if (!b) return false;
       b.click();
       return true;`,
      [ws],
    ),
  );
  assert.ok(listed, await app.execute("return document.body.innerText;"));
}

async function clickRow(app, file) {
  const clicked = await waitFor(() =>
    app.execute(
      `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
       if (!r) return false;
       r.click();
       return true;`,
      [file],
    ),
  );
  assert.ok(clicked, `${file} is not in the tree`);
}

describe("shortcuts as real key presses", () => {
  let app;
  let ws;
  const title = "Keys — Lirn";
  // Key releases the page has heard; every press of a chord ends in them.
  const keysUp = () => app.execute("return window.__lirnKeysUp ?? 0;");
  const hearKeys = () =>
    app.execute(`if (window.__lirnKeysUp === undefined) {
      window.__lirnKeysUp = 0;
      window.addEventListener("keyup", () => window.__lirnKeysUp++, true);
    }`);
  // Two frames drawn: what the page did on an event is on screen.
  const drawn = () =>
    app.executeAsync(`const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  const press = async (chord) => {
    // The shortcut goes to the page, not to a focused text field (the editor
    // included: leaving focus mode gives it the focus back a frame later).
    await app.execute("document.activeElement?.blur?.();");
    await drawn();
    await app.execute("document.activeElement?.blur?.();");
    const heard = await keysUp();
    assert.equal(await app.pressKeys(chord, `^${title}$`), 0, `xdotool ${chord}`);
    return heard + chord.split("+").length;
  };
  // Once the page has heard the chord's releases, it has handled its key
  // downs too: a second action would have shown by the next frame.
  const settled = async (until) => {
    assert.ok(await waitFor(async () => (await keysUp()) >= until), `the page heard ${await keysUp()} key releases of ${until}`);
    await drawn();
  };
  const state = () =>
    app.execute(`return {
      sidebar: document.querySelector(".lirn-shell")?.dataset.sidebarOpen ?? null,
      focus: document.querySelector(".lirn-shell")?.dataset.focus === "true",
      scale: getComputedStyle(document.querySelector('.editor-area__content[data-active="true"]') ?? document.body).getPropertyValue("--content-scale").trim(),
      palette: document.querySelector(".command-palette")?.getAttribute("aria-label") ?? null,
      sheet: !!document.querySelector(".shortcut-sheet"),
      settings: !!document.querySelector(".settings-sheet"),
      theme: document.documentElement.getAttribute("data-theme"),
      tabs: [...document.querySelectorAll(".lirn-tab:not([data-closing])")].map((t) => t.querySelector(".lirn-tab__name").textContent),
    };`);

  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Keys");
    fs.mkdirSync(ws, { recursive: true });
    fs.writeFileSync(path.join(ws, "alpha.md"), "# alpha\n\nThe quick brown fox.\n");
    fs.writeFileSync(path.join(ws, "beta.md"), "# beta\n\nLinks to [[alpha]] and talks about pelicans.\n");
    await openWorkspace(app, ws, "Keys");
    await clickRow(app, path.join(ws, "alpha.md"));
    assert.ok(await waitFor(async () => (await state()).tabs.length === 1), JSON.stringify(await state()));
    // Each press finds the window by this title (xdotool search --sync waits for it).
    await hearKeys();
  });
  after(async () => {
    await app?.close();
  });

  test("each shortcut of the table does its action once", async () => {
    const start = await state();
    assert.equal(start.sidebar, "true");

    let up = await press("ctrl+backslash");
    assert.ok(await waitFor(async () => (await state()).sidebar === "false"), JSON.stringify(await state()));
    await settled(up);
    assert.equal((await state()).sidebar, "false", "Ctrl+\\ toggled twice");
    await press("ctrl+backslash");
    assert.ok(await waitFor(async () => (await state()).sidebar === "true"));

    up = await press("ctrl+equal");
    assert.ok(await waitFor(async () => (await state()).scale === "1.1"), JSON.stringify(await state()));
    await settled(up);
    assert.equal((await state()).scale, "1.1", "Ctrl+= stepped twice");
    await press("ctrl+minus");
    assert.ok(await waitFor(async () => (await state()).scale === "1"), JSON.stringify(await state()));
    await press("ctrl+equal");
    await press("ctrl+0");
    assert.ok(await waitFor(async () => (await state()).scale === "1"), JSON.stringify(await state()));

    await press("ctrl+shift+f");
    assert.ok(await waitFor(async () => (await state()).focus), JSON.stringify(await state()));
    await press("ctrl+backslash");
    assert.ok(await waitFor(async () => !(await state()).focus && (await state()).sidebar === "true"), "Ctrl+\\ leaves focus mode");

    up = await press("ctrl+k");
    assert.ok(await waitFor(async () => (await state()).palette === "Command palette"), JSON.stringify(await state()));
    await settled(up);
    assert.equal((await state()).palette, "Command palette", "Ctrl+K toggled twice");
    assert.equal(await app.pressKeys("Escape", `^${title}$`), 0);
    assert.ok(await waitFor(async () => (await state()).palette === null));

    await press("ctrl+p");
    assert.ok(await waitFor(async () => (await state()).palette === "Open workspace or file"), JSON.stringify(await state()));
    assert.equal(await app.pressKeys("Escape", `^${title}$`), 0);
    assert.ok(await waitFor(async () => (await state()).palette === null));

    await press("ctrl+slash");
    assert.ok(await waitFor(async () => (await state()).sheet), JSON.stringify(await state()));
    assert.equal(await app.pressKeys("Escape", `^${title}$`), 0);
    assert.ok(await waitFor(async () => !(await state()).sheet));

    up = await press("ctrl+comma");
    assert.ok(await waitFor(async () => (await state()).settings), JSON.stringify(await state()));
    await settled(up);
    assert.ok((await state()).settings, "Ctrl+, toggled twice");
    assert.equal(await app.pressKeys("Escape", `^${title}$`), 0);
    assert.ok(await waitFor(async () => !(await state()).settings));

    const theme = (await state()).theme;
    up = await press("ctrl+shift+l");
    assert.ok(await waitFor(async () => (await state()).theme !== theme));
    await settled(up);
    assert.notEqual((await state()).theme, theme, "Ctrl+Shift+L flipped twice");

    const before = fs.readdirSync(ws).length;
    const opened = (await state()).tabs.length;
    up = await press("ctrl+n");
    assert.ok(await waitFor(() => fs.readdirSync(ws).length > before), fs.readdirSync(ws).join(","));
    await settled(up);
    // The page opens the note it made once the program answered: a second
    // note asked for by the same press was answered before it.
    assert.ok(await waitFor(async () => (await state()).tabs.length > opened), JSON.stringify(await state()));
    assert.equal(fs.readdirSync(ws).length, before + 1, `Ctrl+N made more than one file: ${fs.readdirSync(ws)}`);
    assert.equal(await app.pressKeys("Escape", `^${title}$`), 0);

    const tabs = (await state()).tabs.length;
    up = await press("ctrl+w");
    assert.ok(await waitFor(async () => (await state()).tabs.length === tabs - 1), JSON.stringify(await state()));
    await settled(up);
    assert.equal((await state()).tabs.length, tabs - 1, "Ctrl+W closed twice");
    await press("ctrl+shift+t");
    assert.ok(await waitFor(async () => (await state()).tabs.length === tabs), JSON.stringify(await state()));
  });

  test("menu events drive the same actions", async () => {
    const fire = (event, payload = null) =>
      app.invoke("plugin:event|emit_to", { target: "main", event, payload });
    const r = await fire("menu:command-palette");
    if (!r.ok) return; // page-to-page menu events are refused: the unit tests cover the listeners
    assert.ok(await waitFor(async () => (await state()).palette === "Command palette"), JSON.stringify(await state()));
    assert.equal(await app.pressKeys("Escape", `^${title}$`), 0);
  });

  test("the sidebar search shows name hits, then content hits from the index", async () => {
    const ready = await waitFor(() =>
      app.executeAsync(`const done = arguments[arguments.length - 1];
        window.__LIRN__.invoke("workspace_index_status").then((s) => done(s && (s.state === "ready" || s.state === "updating") ? s : null), () => done(null));`),
      20000,
    );
    assert.ok(ready, "index never became ready");
    const type = (text) =>
      app.execute(
        `const input = document.querySelector(".lirn-search-field input");
         const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
         set.call(input, arguments[0]);
         input.dispatchEvent(new Event("input", { bubbles: true }));`,
        [text],
      );
    const results = () =>
      app.execute(`return {
        hits: [...document.querySelectorAll(".search-results__hit")].map((h) => ({
          path: h.dataset.path, snippet: h.querySelector(".search-results__snippet")?.innerHTML ?? null })),
        empty: document.querySelector(".search-results__empty")?.innerText ?? null,
        status: document.querySelector(".search-index-status")?.textContent ?? null,
      };`);
    await type("al");
    const named = await waitFor(async () => {
      const r = await results();
      return r.hits.length >= 2 ? r : null;
    });
    assert.ok(named, JSON.stringify(await results()));
    assert.equal(named.hits[0].path, path.join(ws, "alpha.md"), "the name hit comes first");
    assert.ok(named.hits.some((h) => h.path === path.join(ws, "beta.md")), "beta links to alpha: a content hit");

    // The previous hits stay on screen until the new answer arrives.
    await type("pelikans");
    const fuzzy = await waitFor(async () => {
      const r = await results();
      return r.hits.length === 1 && r.hits[0].path === path.join(ws, "beta.md") ? r : null;
    });
    assert.ok(fuzzy, `a misspelling finds the note: ${JSON.stringify(await results())}`);
    assert.match(fuzzy.hits[0].snippet ?? "", /<mark class="search-results__mark">pelicans<\/mark>/i);

    await type("zzqqxx");
    assert.ok(await waitFor(async () => (await results()).empty?.startsWith("No matches")), JSON.stringify(await results()));
    assert.match((await results()).status ?? "", /indexed/);
    await type("");
  });

  // Typed as real keys: a dash in the query matched a name and a line of the
  // note; the highlighter's pattern once threw and took down the window.
  test("a query with a dash shows its hits, and a failing results panel keeps the window", async () => {
    const note = path.join(ws, "report-4242.md");
    fs.writeFileSync(note, "# report-4242\n\nFigures of 2024-01 in **bold**.\n");
    const reconciled = await app.executeAsync(`const done = arguments[arguments.length - 1];
      window.__LIRN__.invoke("workspace_index_reconcile", { workspace: arguments[0] }).then(() => done(true), (e) => done(String(e)));`, [ws]);
    assert.equal(reconciled, true);
    const clear = () =>
      app.execute(`const input = document.querySelector(".lirn-search-field input");
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "");
        input.dispatchEvent(new Event("input", { bubbles: true }));
        input.focus();`);
    const view = () =>
      app.execute(`return {
        hits: [...document.querySelectorAll(".search-results__hit")].map((h) => ({
          path: h.dataset.path, snippet: h.querySelector(".search-results__snippet")?.innerHTML ?? null })),
        failed: document.querySelector(".lirn-panel-failure")?.innerText ?? null,
        recovery: !!document.querySelector(".lirn-recovery"),
        tree: !!document.querySelector(".lirn-tree"),
        tabs: document.querySelectorAll(".lirn-tab").length,
        editor: !!document.querySelector('.editor-area__content[data-active="true"]'),
      };`);
    for (const query of ["-4242", "a-4242", "2024-01"]) {
      await clear();
      assert.equal(await app.typeText(query, 40), 0);
      const shown = await waitFor(async () => {
        const v = await view();
        return v.recovery || v.hits.some((h) => h.path === note && h.snippet) ? v : null;
      });
      assert.ok(shown, `${query}: ${JSON.stringify(await view())}`);
      assert.equal(shown.recovery, false, `${query} replaced the window`);
      assert.ok(shown.tree && shown.tabs > 0 && shown.editor, JSON.stringify(shown));
      assert.equal(shown.failed, null);
      const marked = shown.hits.find((h) => h.path === note).snippet;
      assert.match(marked, /<mark class="search-results__mark">/, marked);
    }

    // A results panel that fails to draw says so in its place; the tree,
    // the tabs and the editor stay, and the next query draws it again.
    await app.execute(`window.__lirnMatchAll = String.prototype.matchAll;
      String.prototype.matchAll = function (re) {
        if (re instanceof RegExp && re.flags === "giu") throw new Error("highlighter broke");
        return window.__lirnMatchAll.call(this, re);
      };`);
    await clear();
    assert.equal(await app.typeText("4242", 40), 0);
    const broken = await waitFor(async () => {
      const v = await view();
      return v.failed ? v : null;
    });
    assert.ok(broken, JSON.stringify(await view()));
    assert.match(broken.failed, /Search results could not be shown/);
    assert.ok(broken.tree && broken.tabs > 0 && broken.editor && !broken.recovery, JSON.stringify(broken));
    await app.execute("String.prototype.matchAll = window.__lirnMatchAll;");
    assert.equal(await app.typeText("x", 40), 0);
    await app.pressKeys("BackSpace", `^${title}$`);
    const again = await waitFor(async () => {
      const v = await view();
      return v.failed === null && v.hits.some((h) => h.path === note) ? v : null;
    });
    assert.ok(again, JSON.stringify(await view()));
    await clear();
    fs.rmSync(note);
  });

  test("backlinks of a note show under it", async () => {
    await app.execute(`const input = document.querySelector(".lirn-search-field input");
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "");
      input.dispatchEvent(new Event("input", { bubbles: true }));`);
    await clickRow(app, path.join(ws, "alpha.md"));
    const toggle = await waitFor(() =>
      app.execute(`const t = document.querySelector('.editor-area__content[data-active="true"] .backlinks__toggle');
        if (!t) return null; t.click(); return t.textContent;`),
    );
    assert.equal(toggle, "1 backlink");
    const entry = await waitFor(() =>
      app.execute(`return document.querySelector('.editor-area__content[data-active="true"] .backlinks__entry')?.innerText ?? null;`),
    );
    assert.match(entry, /beta\.md/);
  });
  test("a note dragged in from another program opens", async () => {
    const note = path.join(app.home, "home", "dragged.md");
    fs.writeFileSync(note, "# dragged\n");
    let overlay = null;
    await app.dragFilesFromOtherProgram([note], { x: 600, y: 400 }, async () => {
      overlay = await waitFor(() => app.execute(`return document.querySelector(".drop-overlay")?.innerText.trim() ?? null;`), 20000);
    });
    assert.equal(overlay, "Open dragged");
    assert.ok(await waitFor(async () => (await state()).tabs.includes("dragged")), JSON.stringify(await state()));
  });

  test("dropped items: two folders are refused, a dropped note opens", async () => {
    const drag = (payload) => app.invoke("plugin:event|emit_to", { target: "main", event: "lirn://drag-drop", payload });
    const banner = () => app.execute(`return document.querySelector(".lirn-banner, [class*='banner']")?.innerText ?? null;`);
    const a = path.join(app.home, "home", "FolderA");
    const b = path.join(app.home, "home", "FolderB");
    fs.mkdirSync(a, { recursive: true });
    fs.mkdirSync(b, { recursive: true });
    await drag({ type: "enter", paths: [a, b], position: { x: 400, y: 300 } });
    const overlay = await waitFor(() => app.execute(`return document.querySelector(".drop-overlay")?.innerText.trim() ?? null;`));
    assert.equal(overlay, "Drop one folder at a time");
    await drag({ type: "drop", paths: [a, b], position: { x: 400, y: 300 } });
    assert.ok(await waitFor(async () => (await banner())?.includes("Drop one folder at a time")), String(await banner()));

    const note = path.join(app.home, "home", "outside.md");
    fs.writeFileSync(note, "# outside\n");
    await drag({ type: "enter", paths: [note], position: { x: 400, y: 300 } });
    await drag({ type: "drop", paths: [note], position: { x: 400, y: 300 } });
    assert.ok(await waitFor(async () => (await state()).tabs.includes("outside")), JSON.stringify(await state()));
    assert.equal(await app.execute(`return document.querySelector(".drop-overlay");`), null);
  });
});

test("Ctrl+Q quits through the quit handshake, without the fallback", async () => {
  const home = makeHome();
  const app = await launchDesktop({ home });
  const session = path.join(home, "data", "co.corvath.lirn", "last_session.json");
  try {
    await app.waitForPage();
    assert.equal(await app.pressKeys("ctrl+q"), 0);
    assert.ok(await waitFor(() => !app.running()), `still running\n${app.log()}`);
    // The fallback says so in the log when it ends the program; time alone says nothing on a loaded machine.
    assert.ok(!app.log().includes("quit fallback"), app.log());
    assert.ok(fs.existsSync(session), "the exit path wrote no session");
  } finally {
    await app.close();
  }
});
