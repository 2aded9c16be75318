// The look of math and diagram blocks under the selection: covered by it
// (`ln-block-selected`) or picked as exactly their source (`ln-figure-picked`,
// with `ln-picked` on the editor so the text selection colour steps aside).
import type { EditorState } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";

export type BlockSelectionLook = "picked" | "covered" | null;

export function blockSelectionLook(state: EditorState, from: number, to: number): BlockSelectionLook {
  const sel = state.selection.main;
  if (sel.empty) return null;
  if (sel.from === from && sel.to === to) return "picked";
  return sel.from <= from && sel.to >= to ? "covered" : null;
}

export const blockSelection = ViewPlugin.fromClass(
  class {
    constructor(readonly view: EditorView) {
      queueMicrotask(() => this.sync());
    }
    update(u: ViewUpdate) {
      if (u.selectionSet || u.docChanged || u.viewportChanged) queueMicrotask(() => this.sync());
    }
    sync() {
      const view = this.view;
      let picked = false;
      for (const el of Array.from(
        view.contentDOM.querySelectorAll<HTMLElement>(".ln-block--BlockMath, .ln-block--FencedCode"),
      )) {
        let from: number;
        try {
          from = view.posAtDOM(el);
        } catch {
          continue;
        }
        const length = Number(el.dataset.length);
        const look = length ? blockSelectionLook(view.state, from, from + length) : null;
        el.classList.toggle("ln-figure-picked", look === "picked");
        el.classList.toggle("ln-block-selected", look === "covered");
        if (look === "picked") picked = true;
      }
      view.dom.classList.toggle("ln-picked", picked);
    }
  },
);
