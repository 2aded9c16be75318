// Data files in the real program: a CSV cell typed with real keys changes
// only that cell's bytes on disk (BOM, CRLF and every other cell's quoting
// kept), a field's line breaks survive its edit, and an outside change shows
// in the grid without a write of ours.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

import { launchDesktop, waitFor } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const FIXTURE = fs.readFileSync(path.join(here, "../../web/test/fixtures/data/bom-crlf.csv"));
const NEWLINES_CRLF = fs.readFileSync(path.join(here, "../../web/test/fixtures/csv-spectrum/csvs/newlines_crlf.csv"));
describe("a CSV file", () => {
  let app;
  let ws;
  let file;
  let story;

  const cellTexts = () =>
    app.execute(`return [...document.querySelectorAll('.editor-area__content[data-active="true"] [role="gridcell"]')].map((c) => c.textContent);`);
  const pressCell = (text) =>
    app.execute(
      `const cell = [...document.querySelectorAll('.editor-area__content[data-active="true"] [role="gridcell"]')].find((c) => c.textContent === arguments[0]);
       if (!cell) return false;
       cell.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 }));
       return true;`,
      [text],
    );

  before(async () => {
    app = await launchDesktop();
    ws = path.join(app.home, "home", "Data");
    file = path.join(ws, "people.csv");
    fs.mkdirSync(ws, { recursive: true });
    fs.writeFileSync(file, FIXTURE);
    story = path.join(ws, "story.csv");
    fs.writeFileSync(story, NEWLINES_CRLF);
    await app.waitForPage();
    await app.execute(
      `const now = Date.now();
       localStorage.setItem("lirn-workspace-library-v1",
         JSON.stringify([{ path: arguments[0], name: "Data", parent: "~", addedAt: now, lastOpened: now }]));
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
    const opened = await waitFor(() =>
      app.execute(
        `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
         if (!r) return false;
         r.click();
         return true;`,
        [file],
      ),
    );
    assert.ok(opened, app.log());
    assert.ok(await waitFor(async () => (await cellTexts())?.includes("Paris"), 15000), `no grid\n${app.log()}`);
  });
  after(async () => {
    await app?.close();
  });

  test("opening writes nothing; one typed cell changes only its bytes", async () => {
    const mtime = fs.statSync(file).mtimeMs;
    await app.settleSaves();
    assert.equal(fs.statSync(file).mtimeMs, mtime);
    assert.ok(await pressCell("Paris"));
    assert.ok(await waitFor(() => app.execute(`return document.activeElement?.classList.contains("data-grid__input") ?? false;`), 3000));
    assert.equal(await app.pressKeys("ctrl+a", "Lirn$"), 0);
    assert.equal(await app.typeText("Lyon, FR", 30), 0);
    assert.equal(await app.pressKeys("Return", "Lirn$"), 0);
    const expected = Buffer.from(FIXTURE.toString("utf8").replace("Paris", '"Lyon, FR"'), "utf8");
    const saved = await waitFor(() => fs.readFileSync(file).equals(expected), 5000);
    assert.ok(saved, `file holds ${JSON.stringify(fs.readFileSync(file, "utf8"))}\n${app.log()}`);
  });

  test("an outside change shows in the grid and is not written back", async () => {
    const outside = "\uFEFFname,city\r\nZoe,Oslo\r\n";
    fs.writeFileSync(file, outside);
    assert.ok(await waitFor(async () => (await cellTexts())?.includes("Oslo"), 10000), `${JSON.stringify(await cellTexts())}\n${app.log()}`);
    const mtime = fs.statSync(file).mtimeMs;
    await app.settleSaves();
    assert.equal(fs.statSync(file).mtimeMs, mtime);
    assert.equal(fs.readFileSync(file, "utf8"), outside);
  });

  test("a field holding CRLF line breaks keeps them, and Shift+Enter types one the same way", async () => {
    const opened = await waitFor(() =>
      app.execute(
        `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
         if (!r) return false;
         r.click();
         return true;`,
        [story],
      ),
    );
    assert.ok(opened, app.log());
    assert.ok(await waitFor(async () => (await cellTexts())?.includes("Once upon \r\na time"), 15000), `no grid\n${app.log()}`);
    assert.ok(await pressCell("Once upon \r\na time"));
    assert.ok(await waitFor(() => app.execute(`return document.activeElement?.classList.contains("data-grid__input") ?? false;`), 3000));
    assert.equal(await app.pressKeys("ctrl+End", "Lirn$"), 0);
    assert.equal(await app.typeText(" and", 40), 0);
    assert.equal(await app.pressKeys("shift+Return", "Lirn$"), 0);
    assert.equal(await app.typeText("again", 40), 0);
    assert.ok(
      await waitFor(() => app.execute(`return document.activeElement?.value === "Once upon \\na time and\\nagain";`), 5000),
      await app.execute("return JSON.stringify(document.activeElement?.value);"),
    );
    assert.equal(await app.pressKeys("Return", "Lirn$"), 0);
    const expected = NEWLINES_CRLF.toString("utf8").replace('"Once upon \r\na time"', '"Once upon \r\na time and\r\nagain"');
    const saved = await waitFor(() => fs.readFileSync(story, "utf8") === expected, 10000);
    assert.ok(saved, `file holds ${JSON.stringify(fs.readFileSync(story, "utf8"))}\n${app.log()}`);
  });
});
