// The first road through the real program: the picker on a first start, a
// library folder opened into its tree (clearing what a killed save left), a
// file made outside showing up, and Delete sending a file to the freedesktop
// Trash.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, waitFor } from "./harness.mjs";

const reveals = (app) =>
  app
    .log()
    .split("\n")
    .filter((l) => l.startsWith("[lirn] startup reveal (") && l.endsWith("→ main"));

// A process that ran and is gone: its pid and start (clock ticks since boot).
async function endedProcess() {
  const child = spawn("sleep", ["60"], { stdio: "ignore" });
  await waitFor(() => fs.existsSync(`/proc/${child.pid}/stat`));
  const stat = fs.readFileSync(`/proc/${child.pid}/stat`, "utf8");
  const start = stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19];
  const exited = new Promise((r) => child.once("exit", r));
  child.kill("SIGKILL");
  await exited;
  return { pid: child.pid, start };
}

describe("a workspace from the first start", () => {
  let app;
  let ws;
  let abandoned;
  let foreign;
  const row = (p) => app.execute("return !!document.querySelector(`[data-path=\"${CSS.escape(arguments[0])}\"]`);", [p]);
  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Field Notes");
    for (const d of ["sub", ".git", "node_modules/pkg"]) fs.mkdirSync(path.join(ws, d), { recursive: true });
    fs.writeFileSync(path.join(ws, "plan.md"), "# plan\n");
    fs.writeFileSync(path.join(ws, "keep.md"), "keep me\n");
    fs.writeFileSync(path.join(ws, "sub", "inner.md"), "inner\n");
    fs.writeFileSync(path.join(ws, ".git", "config"), "[core]\n");
    fs.writeFileSync(path.join(ws, "node_modules", "pkg", "readme.md"), "pkg\n");
    // What a save killed half-way leaves beside its note: this build's name
    // and the one older builds used; and files that only look alike.
    const dead = await endedProcess();
    abandoned = [`.plan.md.lirn-bridge-${dead.pid}-4-${dead.start}.tmp`, `sub/.inner.md.lirn-bridge-${dead.pid}-2.tmp`];
    foreign = [".plan.md.lirn-bridge-backup.tmp", "plan.md.lirn-bridge-1.tmp", ".plan.md.swp"];
    for (const name of [...abandoned, ...foreign]) fs.writeFileSync(path.join(ws, name), "partial");
  });
  after(async () => {
    await app?.close();
  });

  test("the first start shows the picker and reveals the window once", async () => {
    await app.waitForPage();
    const welcome = await waitFor(() =>
      app.execute("return document.body.innerText.includes('Where agent work takes shape.');"),
    );
    assert.ok(welcome, await app.execute("return document.body.innerText;"));
    assert.equal(await app.execute("return location.pathname;"), "/");
    assert.ok(await waitFor(() => reveals(app).length > 0), app.log());
    // Both roads to a reveal, the page's report and the deadline, have run
    // (or a loaded machine's page reported after the deadline revealed).
    const bothRan = () => {
      const log = app.log();
      const deadline = log.includes("[lirn-test] startup deadline passed for main\n") || log.includes("[lirn] startup deadline hit for main");
      const report = log.includes("[lirn-test] startup report after reveal for main\n") || reveals(app).some((l) => !l.includes("(deadline)"));
      return deadline && report;
    };
    assert.ok(await waitFor(bothRan), app.log());
    assert.equal(reveals(app).length, 1, app.log());
  });

  test("a library folder opens and its tree hides tool folders", async () => {
    await app.execute(
      `const now = Date.now();
       localStorage.setItem("lirn-workspace-library-v1",
         JSON.stringify([{ path: arguments[0], name: "Field Notes", parent: "~", addedAt: now, lastOpened: now }]));
       localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
       location.reload();`,
      [ws],
    );
    await app.waitForPage();
    const listed = await waitFor(() =>
      app.execute("return !!document.querySelector(`button.lirn-row[title=\"${CSS.escape(arguments[0])}\"]`);", [ws]),
    );
    assert.ok(listed, await app.execute("return document.body.innerText;"));
    await app.execute("document.querySelector(`button.lirn-row[title=\"${CSS.escape(arguments[0])}\"]`).click();", [ws]);

    assert.ok(await waitFor(() => row(path.join(ws, "plan.md"))), await app.execute("return location.href;"));
    assert.equal(await app.execute("return location.pathname;"), "/workspace");
    const rows = await app.execute(
      "return [...document.querySelectorAll('.lirn-tree-row[data-path]')].map((r) => r.dataset.path);",
    );
    assert.ok(rows.includes(path.join(ws, "sub")), rows.join("\n"));
    assert.ok(rows.includes(path.join(ws, "keep.md")), rows.join("\n"));
    for (const hidden of [".git", "node_modules"]) {
      assert.ok(!rows.some((r) => r.includes(`/${hidden}`)), rows.join("\n"));
    }
  });

  test("opening the workspace removes what a killed save left and nothing else", async () => {
    const left = () => abandoned.filter((name) => fs.existsSync(path.join(ws, name)));
    assert.ok(await waitFor(() => left().length === 0, 30000), left().join("\n"));
    for (const name of foreign) assert.ok(fs.existsSync(path.join(ws, name)), name);
    assert.equal(fs.readFileSync(path.join(ws, "plan.md"), "utf8"), "# plan\n");
  });

  test("a rename or a new file onto an existing name is refused and the file kept", async () => {
    const keep = path.join(ws, "keep.md");
    const cases = [
      ["plugin:fs|rename", { oldPath: path.join(ws, "plan.md"), newPath: keep, noReplace: true }],
      ["plugin:fs|write_text_file", { path: keep, contents: "", createNew: true }],
    ];
    for (const [cmd, args] of cases) {
      const answer = await app.invoke(cmd, args);
      assert.equal(answer.ok, false, cmd);
      assert.equal(answer.error.kind, "exists", cmd);
    }
    assert.equal(fs.readFileSync(keep, "utf8"), "keep me\n");
    assert.ok(fs.existsSync(path.join(ws, "plan.md")));
  });

  test("Ctrl+N makes Untitled.md in rename mode, and renaming it onto a taken name is refused", async () => {
    const untitled = path.join(ws, "Untitled.md");
    await app.execute(
      `document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "n", code: "KeyN", ctrlKey: true, bubbles: true, cancelable: true }));`,
    );
    const field = await waitFor(() =>
      app.execute("const i = document.querySelector('input.lirn-tree-rename'); return i ? i.value : null;"),
    );
    assert.equal(field, "Untitled", app.log());
    assert.equal(fs.readFileSync(untitled, "utf8"), "");
    await app.execute(
      `const i = document.querySelector("input.lirn-tree-rename");
       i.value = "keep";
       i.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", code: "Enter", bubbles: true, cancelable: true }));`,
    );
    const banner = await waitFor(() =>
      app.execute("return document.body.innerText.includes('“keep.md” already exists in this folder.');"),
    );
    assert.ok(banner, await app.execute("return document.body.innerText;"));
    assert.equal(fs.readFileSync(path.join(ws, "keep.md"), "utf8"), "keep me\n");
    assert.ok(fs.existsSync(untitled));
  });

  test("a file touched in a shell shows in the tree within about a second", async () => {
    const touched = path.join(ws, "touched.md");
    execFileSync("touch", [touched]);
    const started = Date.now();
    const shown = await waitFor(() => row(touched), 3000);
    assert.ok(shown, `not in the tree after ${Date.now() - started} ms\n${app.log()}`);
  });

  test("Delete sends the focused file to the Trash", async () => {
    const target = path.join(ws, "touched.md");
    assert.ok(await waitFor(() => row(target)));
    await app.execute(
      `const el = document.querySelector(\`[data-path="\${CSS.escape(arguments[0])}"]\`);
       el.focus();
       el.dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", code: "Delete", bubbles: true, cancelable: true }));`,
      [target],
    );
    const trash = path.join(app.home, "data", "Trash");
    const trashed = await waitFor(() => fs.existsSync(path.join(trash, "files", "touched.md")), 8000);
    assert.ok(trashed, app.log());
    assert.ok(!fs.existsSync(target));
    const info = fs.readFileSync(path.join(trash, "info", "touched.md.trashinfo"), "utf8");
    assert.match(info, /^\[Trash Info\]\n/);
    assert.match(info, new RegExp(`\\nPath=${encodeURI(target).replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\n`));
    assert.match(info, /\nDeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\n?/);
    assert.ok(await waitFor(async () => !(await row(target)), 3000), "the trashed file stays in the tree");
  });

  test("Undo before the batch commits keeps the file where it was", async () => {
    const target = path.join(ws, "plan.md");
    await app.execute(
      `const el = document.querySelector(\`[data-path="\${CSS.escape(arguments[0])}"]\`);
       el.focus();
       el.dispatchEvent(new KeyboardEvent("keydown", { key: "Delete", code: "Delete", bubbles: true, cancelable: true }));`,
      [target],
    );
    const undo = await waitFor(() =>
      app.execute(
        `const b = [...document.querySelectorAll(".lirn-trash-toast button")].find((x) => x.textContent.includes("Undo"));
         if (!b) return false;
         b.click();
         return true;`,
      ),
    );
    assert.ok(undo, await app.execute("return document.body.innerText;"));
    // The batch is dropped: its toast goes and the row comes back. (That the
    // dropped batch's timer moves nothing later is a fake-timer unit test.)
    const settled = await waitFor(
      async () => !(await app.execute(`return !!document.querySelector(".lirn-trash-toast");`)) && (await row(target)),
      5000,
    );
    assert.ok(settled, await app.execute("return document.body.innerText;"));
    assert.equal(fs.readFileSync(target, "utf8"), "# plan\n");
    assert.ok(!fs.existsSync(path.join(app.home, "data", "Trash", "files", "plan.md")));
  });
});
