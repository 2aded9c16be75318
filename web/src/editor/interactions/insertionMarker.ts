import { Plugin, PluginKey, type EditorState } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";

const insertionMarkerKey = new PluginKey<number | null>("lirnInsertionMarker");

// The place a popup will insert at, drawn while the popup has focus. Not an
// edit: it never enters the undo history.
export function insertionMarkerPlugin(): Plugin<number | null> {
  return new Plugin<number | null>({
    key: insertionMarkerKey,
    state: {
      init: () => null,
      apply(tr, value) {
        const meta = tr.getMeta(insertionMarkerKey) as { pos: number | null } | undefined;
        if (meta) return meta.pos;
        if (value == null || !tr.docChanged) return value;
        const mapped = tr.mapping.mapResult(value);
        return mapped.deleted ? null : mapped.pos;
      },
    },
    props: {
      decorations(state) {
        const pos = insertionMarkerKey.getState(state);
        if (pos == null || pos > state.doc.content.size) return null;
        return DecorationSet.create(state.doc, [
          Decoration.widget(pos, markerElement, { key: "lirn-insertion-mark", side: -1, ignoreSelection: true }),
        ]);
      },
    },
  });
}

function markerElement(): HTMLElement {
  const el = document.createElement("span");
  el.className = "lirn-insertion-mark";
  el.setAttribute("aria-hidden", "true");
  return el;
}

export function setInsertionMark(view: EditorView, pos: number | null): void {
  view.dispatch(view.state.tr.setMeta(insertionMarkerKey, { pos }).setMeta("addToHistory", false));
}

export function insertionMarkOf(state: EditorState): number | null {
  return insertionMarkerKey.getState(state) ?? null;
}
