// Opening the formula pop-up over an inline formula of the rich editor: the
// commit rewrites the node's value and puts the caret on the side it left by.
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { renderMath } from "./renderFigures";
import { openMathEditor } from "../../links/mathEditorStore";

const EDITING = "lirn-math--editing";

// The error text of a formula, or null when it renders.
export async function formulaError(text: string): Promise<string | null> {
  try {
    renderMath(text, document.createElement("span"), false, true);
    return null;
  } catch (e) {
    return e instanceof Error ? e.message : String(e);
  }
}

export function openMathEditorFor(view: EditorView, getPos: () => number | undefined, dom: HTMLElement): void {
  const pos = getPos();
  const node = pos === undefined ? null : view.state.doc.nodeAt(pos);
  if (pos === undefined || !node || node.type.name !== "math_inline" || !view.editable) return;
  const box = dom.getBoundingClientRect();
  dom.classList.add(EDITING);
  openMathEditor({
    value: String(node.attrs.value ?? ""),
    anchor: { left: box.left, top: box.top, bottom: box.bottom },
    preview: formulaError,
    commit(text, side) {
      dom.classList.remove(EDITING);
      const at = getPos();
      const current = at === undefined ? null : view.state.doc.nodeAt(at);
      if (at === undefined || !current || current.type.name !== "math_inline") return;
      const tr = view.state.tr;
      if (text !== current.attrs.value) tr.setNodeMarkup(at, undefined, { ...current.attrs, value: text });
      if (side !== "away")
        tr.setSelection(TextSelection.create(tr.doc, side === "before" ? at : at + current.nodeSize));
      if (tr.docChanged || side !== "away") view.dispatch(tr);
      if (side !== "away") view.focus();
    },
  });
}
