import type { EditorView } from "@codemirror/view";

/** Screen coordinates of a position, or null where the view has no layout to measure. */
export function coordsOf(view: EditorView, pos: number): { top: number; left: number } | null {
  try {
    return view.coordsAtPos(pos);
  } catch {
    return null;
  }
}
