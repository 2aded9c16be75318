// An empty document (one empty paragraph) marks that paragraph, so the
// editor can show its placeholder.
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";

export const emptyDocumentPlugin = $prose(
  () =>
    new Plugin({
      key: new PluginKey("lirn-empty-document"),
      props: {
        decorations(state) {
          const doc = state.doc;
          const only = doc.childCount === 1 ? doc.firstChild : null;
          if (!only || only.type.name !== "paragraph" || only.content.size > 0) return null;
          return DecorationSet.create(doc, [Decoration.node(0, only.nodeSize, { class: "is-editor-empty" })]);
        },
      },
    }),
);
