// Images of a long note in the real program: a workspace image is checked by
// the native side and loads through the asset scheme; one outside the
// workspace shows its placeholder; the note's bytes are never written.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { launchDesktop, waitFor } from "./harness.mjs";

// A 2×1 PNG.
const PNG = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAADklEQVR4nGP4z8DwH4QBEfcD/ePF9e8AAAAASUVORK5CYII=", "base64");

describe("images in a long note", () => {
  let app;
  let note;
  const text = "# Pictures\n\n![Inside](assets/pic.png)\n\nBetween.\n\n![Outside](../outside.png)\n\nEnd.\n";

  before(async () => {
    app = await launchDesktop();
    const ws = path.join(app.home, "home", "Notes");
    note = path.join(ws, "pictures.md");
    fs.mkdirSync(path.join(ws, "assets"), { recursive: true });
    fs.writeFileSync(path.join(ws, "assets", "pic.png"), PNG);
    fs.writeFileSync(path.join(app.home, "home", "outside.png"), PNG);
    fs.writeFileSync(note, text);
    await app.waitForPage();
    await app.execute(
      `const now = Date.now();
       localStorage.setItem("lirn-workspace-library-v1",
         JSON.stringify([{ path: arguments[0], name: "Notes", parent: "~", addedAt: now, lastOpened: now }]));
       localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
       localStorage.setItem("lirn.longNoteBlocks", "2");
       location.reload();`,
      [ws],
    );
    await app.waitForPage();
    assert.ok(
      await waitFor(
        () =>
          app.execute(
            `const b = document.querySelector(\`button.lirn-row[title="\${CSS.escape(arguments[0])}"]\`);
             if (!b) return false;
             b.click();
             return true;`,
            [ws],
          ),
        20000,
      ),
    );
    assert.ok(
      await waitFor(
        () =>
          app.execute(
            `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
             if (!r) return false;
             r.click();
             return true;`,
            [note],
          ),
        20000,
      ),
    );
    assert.ok(await waitFor(() => app.execute(`return !!window.__lirnLongNote;`), 15000), `no long-note editor\n${app.log()}`);
  });
  after(async () => {
    await app?.close();
  });

  test("the workspace image loads through the asset scheme; the outside one shows its placeholder", async () => {
    const loaded = await waitFor(
      () =>
        app.execute(
          `const img = [...document.querySelectorAll(".long-note .lirn-image img")].find((i) => i.alt === "Inside");
           return img && img.complete && img.naturalWidth === 2 ? img.src : null;`,
        ),
      15000,
    );
    assert.ok(loaded && loaded.startsWith("asset://"), `image not loaded: ${loaded}\n${app.log()}`);
    const outside = await waitFor(() =>
      app.execute(`const f = [...document.querySelectorAll(".long-note .lirn-image--error")].map((e) => e.textContent); return f.length ? f.join("|") : null;`),
    );
    assert.equal(outside, "Image unavailable outside its document folder: Outside");
    // Any write the editor would make has ended once the save engine settled.
    await app.settleSaves();
    assert.equal(fs.readFileSync(note, "utf8"), text);
  });
});
