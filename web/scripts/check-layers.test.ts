import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

const script = join(__dirname, "check-layers.mjs");
let root = "";

function tree(files: Record<string, string>): string {
  root = mkdtempSync(join(tmpdir(), "layers-"));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(root, path)), { recursive: true });
    writeFileSync(join(root, path), text);
  }
  return root;
}

function check(src: string) {
  const run = spawnSync(process.execPath, [script, src], { encoding: "utf8" });
  return { status: run.status, faults: run.stderr.trim().split("\n").filter(Boolean), out: run.stdout };
}

afterEach(() => rmSync(root, { recursive: true, force: true }));

const allowed = {
  "main.tsx": `import { Root } from "./app/Root";\n`,
  "app/Root.tsx": `import { editor } from "../editor";\nimport "../workspace/layout.css";\nexport const Root = () => editor;\n`,
  "editor/index.ts": `export { editor } from "./view";\n`,
  "editor/view.ts": `import { load } from "../data-views/load";\nexport const editor = load;\n`,
  "data-views/load.ts": `import type { Kind } from "../stores/kinds";\nimport { bar } from "../find-bar/bar";\nexport const load = (k: Kind) => import("../documents/open").then(() => [k, bar]);\n`,
  "find-bar/bar.ts": `import { kinds } from "../stores/kinds";\nexport const bar = kinds;\n`,
  "workspace/keys.ts": `import { exportPdf } from "../pdf/export";\nexport const keys = [exportPdf];\n`,
  "pdf/export.ts": `export const exportPdf = () => new Worker(new URL("../shared/worker.ts", import.meta.url));\n`,
  "documents/open.ts": `import { kinds } from "../stores/kinds";\nexport const open = kinds;\n`,
  "stores/kinds.ts": `// A store never imports "../app/Root".\nexport const kinds = "import { Root } from '../app/Root'";\nexport type Kind = string;\n`,
  "stores/kinds.test.ts": `import { fake } from "../test/fake";\nvi.mock("../stores/kinds");\nexport const t = fake;\n`,
  "shared/worker.ts": `import { invoke } from "../host/native";\nexport const w = invoke;\n`,
  "host/native.ts": `export const invoke = () => 0;\n`,
  "test/fake.ts": `import { Root } from "../app/Root";\nexport const fake = Root;\n`,
};

describe("the front-end layer check", () => {
  it("passes a tree whose every import goes down, or beside where allowed", () => {
    const result = check(tree(allowed));
    expect(result.faults).toEqual([]);
    expect(result).toMatchObject({ status: 0, out: "check-layers: every front-end import is allowed\n" });
  });

  it("names each import that goes up, each circle and each room on no floor", () => {
    const result = check(
      tree({
        ...allowed,
        "editor/view.ts": `import { keys } from "../workspace/keys";\nexport const editor = keys;\n`,
        "shared/theme.ts": `\n\nimport type { Kind } from "../stores/kinds";\nexport type T = Kind;\n`,
        "host/native.ts": `export const invoke = () => import("../shared/theme");\n`,
        "stores/kinds.ts": `import { fake } from "../test/fake";\nexport const kinds = fake;\nexport type Kind = string;\n`,
        "test/fake.ts": `export const fake = 1;\n`,
        "documents/a.ts": `import { b } from "./b";\nexport const a = () => b;\n`,
        "documents/b.ts": `import { a } from "./a";\nexport const b = () => a;\n`,
        "data-views/load.ts": `export const load = new URL("../workspace/worker.ts", import.meta.url);\n`,
        "settings/sheet.ts": `import { keys } from "../workspace/keys";\nexport const sheet = keys;\n`,
        "extras/x.ts": `export const x = 1;\n`,
      }),
    );
    expect(result.status).toBe(1);
    expect(result.faults.map((f) => f.replace("check-layers: web/", ""))).toEqual([
      "src/extras: on no floor; give it one in web/scripts/check-layers.mjs",
      "src/data-views/load.ts:1: src/data-views must not import src/workspace/worker.ts",
      "src/editor/view.ts:1: src/editor must not import src/workspace/keys.ts",
      "src/host/native.ts:1: src/host must not import src/shared/theme.ts",
      "src/settings/sheet.ts:1: src/settings must not import src/workspace/keys.ts",
      "src/shared/theme.ts:3: src/shared must not import src/stores/kinds.ts",
      "src/stores/kinds.ts:1: src/stores must not import src/test/fake.ts",
      "circle: src/documents/a.ts -> src/documents/b.ts -> src/documents/a.ts",
    ]);
  });

  it("names rooms that import each other in a circle, though no files do", () => {
    const result = check(
      tree({
        ...allowed,
        "data-views/grid.ts": `import { menu } from "../editor/menu";\nexport const grid = menu;\n`,
        "editor/menu.ts": `export const menu = 1;\n`,
      }),
    );
    expect(result.faults.map((f) => f.replace("check-layers: web/", ""))).toEqual([
      "rooms in a circle: src/data-views -> src/editor (src/data-views/grid.ts imports src/editor/menu.ts), " +
        "src/editor -> src/data-views (src/editor/view.ts imports src/data-views/load.ts)",
    ]);
    expect(result.status).toBe(1);
  });
});
