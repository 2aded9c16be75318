// Tabs and theme in the real program: three notes open in tabs, Ctrl+9 goes
// to the last, the last closed tab comes back, the workspace and its tabs
// survive a restart, and Ctrl+Shift+L flips the theme on the document root.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, makeHome, runProbe, waitFor } from "./harness.mjs";

const key = (init) =>
  `window.dispatchEvent(new KeyboardEvent("keydown", Object.assign({ bubbles: true, cancelable: true }, ${JSON.stringify(init)})));`;

describe("tabs and theme in a workspace", () => {
  let app;
  let ws;
  const notes = ["alpha", "beta", "gamma"];
  const tabs = () =>
    app.execute(
      `return [...document.querySelectorAll(".lirn-tab:not([data-closing])")].map((t) => ({
         name: t.querySelector(".lirn-tab__name").textContent, active: t.dataset.active === "true" }));`,
    );
  const activeName = async () => (await tabs()).find((t) => t.active)?.name ?? null;

  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Tabbed");
    fs.mkdirSync(ws, { recursive: true });
    for (const n of notes) fs.writeFileSync(path.join(ws, `${n}.md`), `# ${n}\n`);
    await app.waitForPage();
    await app.execute(
      `const now = Date.now();
       localStorage.setItem("lirn-workspace-library-v1",
         JSON.stringify([{ path: arguments[0], name: "Tabbed", parent: "~", addedAt: now, lastOpened: now }]));
       localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
       location.reload();`,
      [ws],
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
  });
  after(async () => {
    await app?.close();
  });

  test("three notes open in tabs and Ctrl+9 activates the last", async () => {
    for (const n of notes) {
      const p = path.join(ws, `${n}.md`);
      const clicked = await waitFor(() =>
        app.execute(
          `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
           if (!r) return false;
           r.click();
           return true;`,
          [p],
        ),
      );
      assert.ok(clicked, `${n} is not in the tree\n${app.log()}`);
      assert.ok(await waitFor(async () => (await activeName()) === n), JSON.stringify(await tabs()));
    }
    assert.deepEqual((await tabs()).map((t) => t.name), notes);

    await app.execute(`document.querySelector('.lirn-tab[data-index="0"]').click();`);
    assert.ok(await waitFor(async () => (await activeName()) === notes[0]), JSON.stringify(await tabs()));
    await app.execute(key({ key: "9", code: "Digit9", ctrlKey: true }));
    assert.ok(await waitFor(async () => (await activeName()) === notes[2]), JSON.stringify(await tabs()));
  });

  test("closing two tabs and reopening brings back only the last closed", async () => {
    for (const n of [notes[2], notes[0]]) {
      await app.execute(
        `const t = [...document.querySelectorAll(".lirn-tab:not([data-closing])")]
           .find((x) => x.querySelector(".lirn-tab__name").textContent === arguments[0]);
         t.querySelector(".lirn-tab__close").click();`,
        [n],
      );
      const gone = await waitFor(() =>
        app.execute(
          `return ![...document.querySelectorAll(".lirn-tab")]
             .some((x) => x.querySelector(".lirn-tab__name").textContent === arguments[0]);`,
          [n],
        ),
      );
      assert.ok(gone, JSON.stringify(await tabs()));
    }
    assert.deepEqual(await tabs(), [{ name: notes[1], active: true }]);
    await app.execute(key({ key: "T", code: "KeyT", ctrlKey: true, shiftKey: true }));
    assert.ok(await waitFor(async () => (await activeName()) === notes[0]), JSON.stringify(await tabs()));
    assert.deepEqual((await tabs()).map((t) => t.name), [notes[1], notes[0]], "only the last closed comes back");
  });

  test("Ctrl+Shift+L flips the theme on the root and back", async () => {
    const theme = () => app.execute("return document.documentElement.getAttribute('data-theme');");
    const before = await theme();
    assert.ok(before === "light" || before === "dark", String(before));
    const other = before === "light" ? "dark" : "light";
    await app.execute(key({ key: "L", code: "KeyL", ctrlKey: true, shiftKey: true }));
    assert.ok(await waitFor(async () => (await theme()) === other), String(await theme()));
    await app.execute(key({ key: "L", code: "KeyL", ctrlKey: true, shiftKey: true }));
    assert.ok(await waitFor(async () => (await theme()) === before), String(await theme()));
  });
});

// Driver-controlled views keep no storage: restarts go through probe runs.
describe("a workspace after a restart", () => {
  test("the workspace and its tabs come back", { timeout: 150000 }, async () => {
    const home = makeHome();
    const ws = path.join(home, "home", "Kept");
    fs.mkdirSync(ws, { recursive: true });
    for (const n of ["one", "two"]) fs.writeFileSync(path.join(ws, `${n}.md`), `# ${n}\n`);
    // In-page waits on a condition; a loaded machine may take most of a minute.
    const until = `const until = async (f) => { const end = Date.now() + 60000; for (;;) { const v = f(); if (v || Date.now() > end) return v || null; await new Promise((r) => setTimeout(r, 50)); } };`;
    const first = await runProbe({
      home,
      script: `${until}
        const now = Date.now();
        localStorage.setItem("lirn-workspace-library-v1",
          JSON.stringify([{ path: ${JSON.stringify(ws)}, name: "Kept", parent: "~", addedAt: now, lastOpened: now }]));
        localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
        return true;`,
    });
    assert.equal(first.value, true, first.output);
    const second = await runProbe({
      home,
      script: `${until}
        const b = await until(() => document.querySelector(\`button.lirn-row[title="\${CSS.escape(${JSON.stringify(ws)})}"]\`));
        if (!b) return "no library row: " + document.body.innerText;
        b.click();
        for (const n of ["one", "two"]) {
          const p = ${JSON.stringify(ws)} + "/" + n + ".md";
          const r = await until(() => document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(p)}"]\`));
          if (!r) return "no row " + p;
          r.click();
          if (!(await until(() => document.querySelector('.lirn-tab[data-active="true"] .lirn-tab__name')?.textContent === n)))
            return "tab " + n + " did not open";
        }
        // The session is written a moment after the last change: wait until
        // both tabs are in it, so the restart below has something to restore.
        const stored = await until(() => {
          const s = JSON.parse(localStorage.getItem("lirn-tabs-global-v1") ?? "null");
          return s?.openTabs?.length === 2 && s.activeTabIndex === 1 ? s : null;
        });
        if (!stored) return "the tab session was not written: " + localStorage.getItem("lirn-tabs-global-v1");
        return [...document.querySelectorAll(".lirn-tab .lirn-tab__name")].map((t) => t.textContent);`,
    });
    assert.deepEqual(second.value, ["one", "two"], second.output);
    const third = await runProbe({
      home,
      script: `${until}
        await until(() => document.querySelectorAll(".lirn-tab").length >= 2);
        return {
          path: location.pathname,
          workspace: new URLSearchParams(location.search).get("path"),
          tabs: [...document.querySelectorAll(".lirn-tab")].map((t) => ({
            name: t.querySelector(".lirn-tab__name").textContent, active: t.dataset.active === "true" })),
        };`,
    });
    assert.deepEqual(
      third.value,
      { path: "/workspace", workspace: ws, tabs: [{ name: "one", active: false }, { name: "two", active: true }] },
      third.output,
    );
  });
});
