// A change deep in a workspace reaches the sidebar tree through a re-read of
// the changed folder alone, never the whole workspace.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, waitFor } from "./harness.mjs";

const PREFIX = "[lirn-test] read_workspace_tree ";
const treeReads = (app) =>
  app
    .log()
    .split("\n")
    .filter((l) => l.startsWith(PREFIX))
    .map((l) => l.slice(PREFIX.length));

describe("tree refresh after a change deep in the workspace", () => {
  let app;
  let ws;
  const watchIdle = () => app.execute("return window.__lirnWatchIdle?.() ?? false;");
  const row = (p) => app.execute("return !!document.querySelector(`[data-path=\"${CSS.escape(arguments[0])}\"]`);", [p]);
  before(async () => {
    app = await launchDesktop({ env: { LIRN_TEST_LOG_TREE_READS: "1" } });
    ws = path.join(app.home, "home", "Deep Notes");
    for (let i = 0; i < 5; i++) fs.mkdirSync(path.join(ws, `side ${i}`), { recursive: true });
    fs.mkdirSync(path.join(ws, "a", "b", "c"), { recursive: true });
    fs.writeFileSync(path.join(ws, "top.md"), "# top\n");
    fs.writeFileSync(path.join(ws, "a", "b", "c", "old.md"), "old\n");
  });
  after(async () => {
    await app?.close();
  });

  test("a new note and a new folder deep down show in the tree after one folder read", async () => {
    await app.waitForPage();
    await app.execute(
      `const now = Date.now();
       localStorage.setItem("lirn-workspace-library-v1",
         JSON.stringify([{ path: arguments[0], name: "Deep Notes", parent: "~", addedAt: now, lastOpened: now }]));
       localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
       location.reload();`,
      [ws],
    );
    await app.waitForPage();
    const entry = `button.lirn-row[title="${ws}"]`;
    assert.ok(await waitFor(() => app.execute("return !!document.querySelector(arguments[0]);", [entry])), app.log());
    await app.execute("document.querySelector(arguments[0]).click();", [entry]);
    assert.ok(await waitFor(() => row(path.join(ws, "top.md"))), app.log());
    for (const folder of ["a", "a/b", "a/b/c"]) {
      const p = path.join(ws, folder);
      assert.ok(await waitFor(() => row(p)), `${p}\n${app.log()}`);
      await app.execute("document.querySelector(`[data-path=\"${CSS.escape(arguments[0])}\"]`).click();", [p]);
    }
    assert.ok(await waitFor(() => row(path.join(ws, "a/b/c/old.md"))), app.log());
    // Let the watch start and any catch-up read finish before counting.
    assert.ok(await waitFor(() => treeReads(app).includes(ws)), app.log());
    assert.ok(await waitFor(watchIdle), app.log());
    const seen = treeReads(app).length;

    const note = path.join(ws, "a/b/c/new.md");
    const folder = path.join(ws, "a/b/c/fresh");
    fs.writeFileSync(note, "new\n");
    fs.mkdirSync(folder);
    assert.ok(await waitFor(() => row(note)), app.log());
    assert.ok(await waitFor(() => row(folder)), app.log());
    // A whole read the batch set off would land after the rows showed.
    assert.ok(await waitFor(watchIdle), app.log());
    const reads = treeReads(app).slice(seen);
    assert.ok(reads.length >= 1, app.log());
    assert.deepEqual([...new Set(reads)], [path.join(ws, "a/b/c")], reads.join("\n"));
    // The rest of the tree is still there.
    assert.ok(await row(path.join(ws, "a/b/c/old.md")));
    assert.ok(await row(path.join(ws, "side 4")));
  });
});
