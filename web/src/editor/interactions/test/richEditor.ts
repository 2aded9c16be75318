// Test helpers: a real rich editor with the interactions, and input that
// goes through ProseMirror's own event handling.
import { editorViewCtx } from "@milkdown/kit/core";
import { serializeWhole } from "../../markdown/serialize";
import type { Editor } from "@milkdown/kit/core";
import { TextSelection } from "@milkdown/kit/prose/state";
import { afterAll, afterEach } from "vitest";
import type { EditorView } from "@milkdown/kit/prose/view";
import { createRichEditor } from "../../richEditorSetup";
import { detectMarkdownStyle } from "../../markdown/style";
import { interactionPlugins, interactionsMilkdownPlugin } from "../plugins";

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

export interface TestEditor {
  editor: Editor;
  view: EditorView;
  markdown(): string;
  destroy(): Promise<void>;
}

export async function richEditor(body: string): Promise<TestEditor> {
  const root = document.createElement("div");
  document.body.appendChild(root);
  const editor = await createRichEditor({
    root,
    body,
    style: detectMarkdownStyle(body),
    use: [interactionsMilkdownPlugin((schema) => interactionPlugins(schema))],
  });
  const view = editor.ctx.get(editorViewCtx);
  return {
    editor,
    view,
    markdown: () => serializeWhole(editor.ctx, view.state.doc),
    destroy: async () => {
      await editor.destroy();
      root.remove();
    },
  };
}

// Puts the caret right after the n-th occurrence of `text` (or at its start).
export function caretAt(view: EditorView, text: string, where: "after" | "before" = "after", nth = 0): number {
  let found = -1;
  let seen = 0;
  view.state.doc.descendants((node, pos) => {
    if (found >= 0 || !node.isText) return found < 0;
    let i = node.text!.indexOf(text);
    while (i >= 0) {
      if (seen++ === nth) {
        found = pos + i + (where === "after" ? text.length : 0);
        return false;
      }
      i = node.text!.indexOf(text, i + 1);
    }
    return true;
  });
  if (found < 0) throw new Error(`no "${text}" in the document`);
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, found)));
  return found;
}

export function setCaret(view: EditorView, pos: number): void {
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
}

export function press(
  view: EditorView,
  key: string,
  mods: { shift?: boolean; ctrl?: boolean; alt?: boolean } = {},
): KeyboardEvent {
  const keyCode =
    key.length === 1
      ? key.toUpperCase().charCodeAt(0)
      : ((
          {
            Enter: 13,
            Backspace: 8,
            Tab: 9,
            Escape: 27,
            ArrowRight: 39,
            ArrowLeft: 37,
            ArrowDown: 40,
            ArrowUp: 38,
          } as Record<string, number>
        )[key] ?? 0);
  const e = new KeyboardEvent("keydown", {
    key,
    keyCode,
    shiftKey: !!mods.shift,
    ctrlKey: !!mods.ctrl,
    altKey: !!mods.alt,
    bubbles: true,
    cancelable: true,
  });
  view.dom.dispatchEvent(e);
  view.dom.dispatchEvent(new KeyboardEvent("keyup", { key, keyCode, bubbles: true }));
  return e;
}

// Typed text, one character at a time, through the text-input handlers
// (input rules included) and then the input event the menus watch.
export function type(view: EditorView, text: string): void {
  for (const ch of text) {
    const { from, to } = view.state.selection;
    const handled = view.someProp("handleTextInput", (f) =>
      f(view, from, to, ch, () => view.state.tr.insertText(ch, from, to)),
    );
    if (!handled) view.dispatch(view.state.tr.insertText(ch, from, to));
    view.dom.dispatchEvent(new Event("input", { bubbles: true }));
  }
}
