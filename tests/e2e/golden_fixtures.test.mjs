// Every note of the fixture corpus opened in the real program, left alone,
// then the program quit: no write reaches any of them and their bytes stay
// exactly as they were.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { launchDesktop, waitFor } from "./harness.mjs";

const FIXTURES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web/test/fixtures/markdown");
describe("the fixture corpus in the desktop", () => {
  let app;
  let ws;
  const names = fs.readdirSync(FIXTURES).filter((f) => f.endsWith(".md")).sort();
  const snapshot = () =>
    Object.fromEntries(
      names.map((n) => {
        const file = path.join(ws, n);
        return [n, { bytes: fs.readFileSync(file).toString("base64"), mtimeMs: fs.statSync(file).mtimeMs }];
      }),
    );
  let original;

  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Fixtures");
    fs.mkdirSync(ws, { recursive: true });
    for (const n of names) fs.copyFileSync(path.join(FIXTURES, n), path.join(ws, n));
    original = snapshot();
    await app.waitForPage();
    await app.execute(
      `const now = Date.now();
       localStorage.setItem("lirn-workspace-library-v1",
         JSON.stringify([{ path: arguments[0], name: "Fixtures", parent: "~", addedAt: now, lastOpened: now }]));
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

  test("opening every fixture, waiting and quitting writes nothing", async () => {
    for (const n of names) {
      const file = path.join(ws, n);
      const shown = await waitFor(
        () =>
          app.execute(
            `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
             if (!r) return false;
             if (r.dataset.active !== "true") { r.click(); return false; }
             const e = document.querySelector('.editor-area__content[data-active="true"] .ProseMirror');
             return !!e && e.textContent.length > 0;`,
            [file],
          ),
        15000,
      );
      assert.ok(shown, `${n} did not open\n${app.log()}`);
      await app.settleSaves();
    }
    // Whatever the program would write has been written by now.
    await app.settleSaves();
    assert.deepEqual(snapshot(), original);
    app.execute(`window.__LIRN__.invoke("plugin:window|close").catch(() => {});`).catch(() => {});
    assert.ok(await waitFor(() => !app.running(), 10000), app.log());
    assert.deepEqual(snapshot(), original);
  });
});
