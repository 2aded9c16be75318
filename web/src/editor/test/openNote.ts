// Test helper: a real rich editor (Milkdown over ProseMirror) on a note.
import { editorViewCtx } from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import type { Editor } from "@milkdown/kit/core";
import type { EditorView } from "@milkdown/kit/prose/view";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach } from "vitest";
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import { createRichEditor } from "../richEditorSetup";
import { createMarkdownSyncPlugin, emitMarkdownNow, syncOf } from "../markdownSyncPlugin";
import { readNote, writeNote, type NoteParts } from "../markdown/noteCodec";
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

const FIXTURES = join(__dirname, "../../../test/fixtures/markdown");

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
  use?: MilkdownPlugin[],
): Promise<OpenNote> {
  const parts = readNote(fileText);
  const root = document.createElement("div");
  document.body.appendChild(root);
  const editor = await createRichEditor({
    root,
    body: parts.body,
    style: detectMarkdownStyle(parts.body),
    plugins,
    use,
  });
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

export interface SavingNote extends OpenNote {
  // The file's text as the next save writes it (the text it was opened
  // from while nothing was written).
  save(): string;
}

// A note in the rich editor with its Markdown sync, as a file editor opens
// it; `use` adds the Milkdown plugins the shipped editor adds.
export async function openSavingNote(fileText: string, use?: MilkdownPlugin[]): Promise<SavingNote> {
  const parts = readNote(fileText);
  const written: string[] = [];
  const note = await openNote(
    fileText,
    (ctx) => [
      createMarkdownSyncPlugin(ctx, "/w/note.md", (md) => written.push(writeNote(parts, md)), undefined, parts.body),
    ],
    use,
  );
  return {
    ...note,
    save: () => {
      emitMarkdownNow(note.view);
      return written[written.length - 1] ?? fileText;
    },
  };
}
