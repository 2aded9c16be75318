import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, makeHome, runProbe, waitFor } from "./harness.mjs";

describe("lirn-desktop IPC", () => {
  let app;
  before(async () => {
    app = await launchDesktop({ extraWindows: ["pdf-export-7"] });
  });
  after(async () => {
    await app?.close();
  });

  test("commands answer through the page's invoke", async () => {
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: "0.2.10" });
    assert.deepEqual(await app.invoke("plugin:path|join", { paths: ["/a", "b", "../c"] }), { ok: true, value: "/a/c" });
    assert.deepEqual(await app.invoke("windows_backdrop"), { ok: true, value: "none" });
  });

  test("failures reject with the plain error text", async () => {
    const cases = [
      ["Quit_ready", undefined, "Command Quit_ready not found"],
      ["quit_ready ", undefined, "Command quit_ready  not found"],
      ["plugin:nope|x", {}, "Command plugin:nope|x not allowed by ACL"],
      ["plugin:fs|read_file", { path: "/etc/hostname" }, "Command plugin:fs|read_file not allowed by ACL"],
      ["plugin:window|hide", {}, "Command plugin:window|hide not allowed by ACL"],
      // Allowed for the main window, but this platform's snap-layout plugin has only the fallback.
      [
        "plugin:snap-layout|update_snap_bounds",
        { x: 1, y: 2, width: 3, height: 4 },
        "Command plugin:snap-layout|update_snap_bounds not found",
      ],
      [
        "plugin:snap-layout|fallback_update_snap_bounds",
        { x: 1, y: 2, width: 3, height: 4 },
        "Command plugin:snap-layout|fallback_update_snap_bounds not allowed by ACL",
      ],
      [
        "move_to_trash",
        {},
        "invalid args `path` for command `move_to_trash`: command move_to_trash missing required key path",
      ],
    ];
    for (const [cmd, args, error] of cases) {
      assert.deepEqual(await app.invoke(cmd, args), { ok: false, error, type: "string" }, cmd);
    }
  });

  test("a print window may query but not touch files or windows", async () => {
    await app.switchToLabel("pdf-export-7");
    try {
      assert.deepEqual(await app.invoke("plugin:fs|read_text_file", { path: "/etc/hostname" }), {
        ok: false,
        error: "Command plugin:fs|read_text_file not allowed by ACL",
        type: "string",
      });
      assert.deepEqual(await app.invoke("plugin:window|close"), {
        ok: false,
        error: "Command plugin:window|close not allowed by ACL",
        type: "string",
      });
      assert.deepEqual(await app.invoke("plugin:app|name"), { ok: true, value: "Lirn" });
      // Own commands are not checked.
      assert.equal((await app.invoke("windows_backdrop")).ok, true);
    } finally {
      await app.switchToLabel("main");
    }
  });

  test("file calls, parsed off the window's thread, keep the page's order and refuse bad messages", async () => {
    const file = path.join(app.home, "ordered.md");
    await app.waitForPage();
    const answers = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       const post = (m) => window.webkit.messageHandlers.lirnIpc.postMessage(m).then(JSON.parse);
       const big = "x".repeat(3000000) + "end";
       const calls = [
         post(JSON.stringify({ cmd: "plugin:fs|write_text_file", payload: { path: arguments[0], contents: big } })),
         post(JSON.stringify({ cmd: "plugin:fs|read_text_file", payload: { path: arguments[0] } })),
         post(JSON.stringify({ cmd: "plugin:fs|write_text_file", payload: { path: arguments[0], contents: "small" } })),
         post(JSON.stringify({ cmd: "plugin:fs|read_text_file", payload: { path: arguments[0] } })),
         post('{"cmd":"plugin:fs|exists","payload":'),
         post('{"cmd":"plugin:fs|exists","cmd":"plugin:fs|stat","payload":{}}'),
         post('{"cmd":"plugin:fs|read_file","payload":{"path":"/etc/hostname"}}'),
         post('{"cmd":"plugin:f\\\\u0073|exists","payload":' + JSON.stringify({ path: arguments[0] }) + "}"),
       ];
       Promise.all(calls).then(
         (all) => done(all.map((a, i) => (i === 1 && a.ok ? { ok: true, length: a.value.length, end: a.value.slice(-3) } : a))),
         (e) => done(String(e)),
       );`,
      [file],
    );
    assert.deepEqual(answers[0].ok, true);
    assert.deepEqual(answers[1], { ok: true, length: 3000003, end: "end" });
    assert.deepEqual(answers[2].ok, true);
    assert.deepEqual(answers[3], { ok: true, value: "small" });
    assert.deepEqual(answers[4].ok, false);
    assert.match(JSON.stringify(answers[4]), /invalid IPC message/);
    assert.deepEqual(answers[5].ok, false);
    assert.match(JSON.stringify(answers[5]), /invalid IPC message/);
    assert.match(JSON.stringify(answers[6]), /not allowed by ACL/);
    // A name written with escapes is read in full, as before.
    assert.deepEqual(answers[7], { ok: true, value: true });
    assert.equal(fs.readFileSync(file, "utf8"), "small");
  });

  test("the app and asset schemes serve pages, policies and file ranges", async () => {
    const workspace = path.join(app.home, "served");
    const file = path.join(workspace, "photo.png");
    fs.mkdirSync(workspace, { recursive: true });
    fs.writeFileSync(file, "0123456789");
    fs.writeFileSync(path.join(app.home, "served-not.png"), "sibling");
    fs.symlinkSync(path.join(app.home, "served-not.png"), path.join(workspace, "out.png"));
    await app.waitForPage();
    // Nothing is served until the folder is opened as a workspace; a refusal
    // carries no origin header, so the page only sees the load fail.
    const status = (p) =>
      app.executeAsync(
        `const done = arguments[arguments.length - 1];
         fetch(window.__LIRN__.convertFileSrc(arguments[0])).then((r) => done(r.status), () => done("refused"));`,
        [p],
      );
    assert.equal(await status(file), "refused");
    assert.deepEqual(await app.invoke("register_active_workspace", { path: workspace }), { ok: true, value: null });
    for (const p of [path.join(app.home, "served-not.png"), path.join(workspace, "out.png"), "/etc/hostname"]) {
      assert.equal(await status(p), "refused", p);
    }
    const got = await app.executeAsync(
      `const done = arguments[arguments.length - 1];
       (async () => {
         const page = await fetch("/workspace?path=%2Fnotes");
         const src = window.__LIRN__.convertFileSrc(arguments[0]);
         const whole = await fetch(src);
         const part = await fetch(src, { headers: { Range: "bytes=2-4" } });
         const beyond = await fetch(src, { headers: { Range: "bytes=20-" } });
         done({
           page: [page.status, page.headers.get("content-type"), page.headers.get("content-security-policy")],
           secure: window.isSecureContext && !!crypto.subtle,
           whole: [whole.status, whole.headers.get("content-type"), await whole.text()],
           part: [part.status, await part.text()],
           beyond: beyond.status,
         });
       })().catch((e) => done({ error: String(e) }));`,
      [file],
    );
    assert.equal(got.page[0], 200);
    assert.equal(got.page[1], "text/html; charset=utf-8");
    assert.match(got.page[2], /^default-src 'self'; .*script-src 'self'( 'sha256-[A-Za-z0-9+/=]+')+; connect-src /);
    assert.match(got.page[2], /style-src 'self' 'unsafe-inline';/);
    assert.equal(got.secure, true);
    assert.deepEqual(got.whole, [200, "image/png", "0123456789"]);
    assert.deepEqual(got.part, [206, "234"]);
    assert.equal(got.beyond, 416);
  });

  test("events reach the page from another window", async () => {
    await app.waitForPage();
    await app.execute(`window.__seen = [];
      window.__LIRN__.listen("theme:sync", (e) => window.__seen.push(e.payload));`);
    await app.switchToLabel("pdf-export-7");
    await app.invoke("plugin:event|emit_to", { target: "main", event: "theme:sync", payload: { dark: true } });
    await app.switchToLabel("main");
    const seen = await waitFor(() => app.execute("return window.__seen.length ? window.__seen : null;"));
    assert.deepEqual(seen, [{ dark: true }]);
  });
});

test("a second launch hands its documents, resolved against its own folder, to the running one", async () => {
  const app = await launchDesktop();
  try {
    const folder = path.join(app.home, "elsewhere");
    fs.mkdirSync(path.join(folder, "some/relative"), { recursive: true });
    const note = path.join(folder, "some/relative/note.md");
    fs.writeFileSync(note, "# hi\n");
    await app.waitForPage();
    await app.execute(`window.__opened = [];
      window.__LIRN__.listen("native:open-documents", (e) => window.__opened.push(...e.payload));`);
    const second = await app.runSecondInstance(["some/relative/note.md"], folder);
    assert.equal(second.code, 0, second.output);
    // Delivered as an event when the page is ready for documents, else queued for it.
    // Each ask takes the queue, so what it gave is kept beside the events.
    const opened = await waitFor(() =>
      app.executeAsync(`const done = arguments[0];
        window.__LIRN__.invoke("opened_documents_ready").then(
          (queued) => { window.__opened.push(...queued); done(window.__opened.length ? window.__opened : null); },
          (e) => done(String(e)));`),
    );
    assert.deepEqual(opened, [note]);
  } finally {
    await app.close();
  }
});

test("localStorage survives a restart", async () => {
  // Driver-controlled views get throwaway storage, so this runs the program
  // on its own twice with the same data directory.
  const home = makeHome();
  const first = await runProbe({
    home,
    script: "const before = localStorage.getItem('lirn-e2e'); localStorage.setItem('lirn-e2e', 'kept'); return before;",
  });
  assert.equal(first.value, null);
  assert.equal(first.code, 0);
  const second = await runProbe({ home, script: "return [location.origin, localStorage.getItem('lirn-e2e')];" });
  assert.deepEqual(second.value, ["lirn://localhost", "kept"]);
});
