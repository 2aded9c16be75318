// What the long note's floating toolbar follows: the focused view's selection,
// shown only once the pointer is up.
import type { Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { create } from "zustand";

export interface LongNoteToolbarState {
  view: EditorView | null;
  filePath: string;
  from: number;
  to: number;
  // Bumped on every update the toolbar may have to follow (marks, position).
  tick: number;
}

export const useLongNoteToolbar = create<LongNoteToolbarState>()(() => ({
  view: null,
  filePath: "",
  from: 0,
  to: 0,
  tick: 0,
}));

const hide = (view: EditorView) => {
  if (useLongNoteToolbar.getState().view === view) useLongNoteToolbar.setState({ view: null });
};

export function longNoteToolbar(filePath: string): Extension {
  return ViewPlugin.define((view) => {
    let pressed = false;
    const publish = () => {
      const sel = view.state.selection;
      if (pressed || !view.hasFocus || sel.ranges.length !== 1 || sel.main.empty) return hide(view);
      useLongNoteToolbar.setState((s) => ({ view, filePath, from: sel.main.from, to: sel.main.to, tick: s.tick + 1 }));
    };
    const down = () => {
      pressed = true;
      hide(view);
    };
    const up = () => {
      if (!pressed) return;
      pressed = false;
      // After the click's own selection change.
      setTimeout(publish, 0);
    };
    const blur = () => setTimeout(() => !view.hasFocus && hide(view), 0);
    view.contentDOM.addEventListener("pointerdown", down);
    window.addEventListener("pointerup", up, true);
    view.contentDOM.addEventListener("blur", blur);
    view.contentDOM.addEventListener("focus", publish);
    return {
      update(u: ViewUpdate) {
        if (u.selectionSet || u.docChanged || u.focusChanged) publish();
      },
      destroy() {
        view.contentDOM.removeEventListener("pointerdown", down);
        window.removeEventListener("pointerup", up, true);
        view.contentDOM.removeEventListener("blur", blur);
        view.contentDOM.removeEventListener("focus", publish);
        hide(view);
      },
    };
  });
}
