// Drives an open long note as a user does: keys through the keymaps, typed
// text through the input handlers (typing rules, marks, gaps) and, when none
// takes it, CodeMirror's own insertion.
import type { Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";

export function press(view: EditorView, key: string, mods: { ctrl?: boolean; shift?: boolean } = {}): void {
  view.contentDOM.dispatchEvent(
    new KeyboardEvent("keydown", {
      key,
      ctrlKey: !!mods.ctrl,
      shiftKey: !!mods.shift,
      bubbles: true,
      cancelable: true,
    }),
  );
}

export function type(view: EditorView, text: string): void {
  for (const ch of text) {
    const { from, to } = view.state.selection.main;
    let tr: Transaction | null = null;
    const insert = () =>
      (tr ??= view.state.update(view.state.replaceSelection(ch), { userEvent: "input.type", scrollIntoView: true }));
    if (!view.state.facet(EditorView.inputHandler).some((h) => h(view, from, to, ch, insert))) view.dispatch(insert());
  }
}

// Microtasks the widgets and caret rules queue after an update.
export async function settle(): Promise<void> {
  for (let i = 0; i < 6; i++) await Promise.resolve();
}
