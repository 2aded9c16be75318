// Test helper: a real rich editor (Milkdown over ProseMirror) on a note.
import { editorViewCtx } from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import type { Editor } from "@milkdown/kit/core";
import type { EditorView } from "@milkdown/kit/prose/view";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach } from "vitest";
import { createRichEditor } from "../richEditorSetup";
import { syncOf } from "../markdownSyncPlugin";
import { readNote, type NoteParts } from "../markdown/noteCodec";
import { detectMarkdownStyle } from "../markdown/style";

// Milkdown arms a 3 s timer per start-up stage; let those run out before the
// test environment goes away, or they fire into a torn-down window.
let lastTest = Date.now();
afterEach(() => {
  lastTest = Date.now();
});
afterAll(async () => {
  const wait = lastTest + 3100 - Date.now();
  if (wait > 0) await new Promise((r) => setTimeout(r, wait));
}, 10_000);

export const FIXTURES = join(__dirname, "../../../test/fixtures/markdown");

export function fixtureNames(): string[] {
  return readdirSync(FIXTURES)
    .filter((f) => f.endsWith(".md"))
    .sort();
}

export const readFixture = (name: string): string => readFileSync(join(FIXTURES, name), "utf8");

export interface OpenNote {
  editor: Editor;
  view: EditorView;
  ctx: Ctx;
  parts: NoteParts;
  destroy(): Promise<void>;
}

export async function openNote(
  fileText: string,
  plugins?: Parameters<typeof createRichEditor>[0]["plugins"],
): Promise<OpenNote> {
  const parts = readNote(fileText);
  const root = document.createElement("div");
  document.body.appendChild(root);
  const editor = await createRichEditor({ root, body: parts.body, style: detectMarkdownStyle(parts.body), plugins });
  let ctx!: Ctx;
  editor.action((c) => {
    ctx = c;
  });
  const view = ctx.get(editorViewCtx);
  return {
    editor,
    view,
    ctx,
    parts,
    destroy: async () => {
      // Milkdown drops its context before the view goes: flush first.
      syncOf(view)?.destroy();
      await editor.destroy();
      root.remove();
    },
  };
}
