// Opening the link editor over a link the user clicked.
import type { EditorView } from "@milkdown/kit/prose/view";
import { interactionContextOf } from "../interactions/context";
import { useLinkEditorStore } from "../interactions/popupStores";
import { popupTargetFor } from "../interactions/popupTarget";

function anchorCoords(view: EditorView, pos: number) {
  try {
    const c = view.coordsAtPos(pos);
    return { left: c.left, top: c.top, bottom: c.bottom };
  } catch {
    return null;
  }
}

export function openLinkEditorForLink(view: EditorView, range: { from: number; to: number }, href: string): void {
  const ctx = interactionContextOf(view);
  useLinkEditorStore.getState().openEditor({
    target: popupTargetFor(view),
    from: range.from,
    to: range.to,
    initialHref: href,
    initialLabel: view.state.doc.textBetween(range.from, range.to, "", "").trim(),
    editingExisting: true,
    coords: anchorCoords(view, range.to),
    filePath: ctx.filePath,
    workspacePath: ctx.workspacePath,
  });
}
