// A paragraph that holds nothing but HTML is an HTML block in the file, and
// text cannot share a block with it: whatever follows it on its lines is
// read as more HTML. Text typed right after (or before) such HTML therefore
// starts a paragraph of its own.
import type { Slice } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { ReplaceStep } from "@milkdown/kit/prose/transform";
import { $prose } from "@milkdown/kit/utils";

export const htmlBlockTyping = $prose(
  () =>
    new Plugin({
      key: new PluginKey("lirnHtmlBlockTyping"),
      appendTransaction(trs, oldState, state) {
        if (trs.length !== 1 || trs[0]!.steps.length !== 1) return null;
        const step = trs[0]!.steps[0];
        if (!(step instanceof ReplaceStep)) return null;
        const { from, to, slice } = step as unknown as { from: number; to: number; slice: Slice };
        if (from !== to || slice.openStart !== 0 || slice.openEnd !== 0 || slice.content.size === 0) return null;
        if (!slice.content.firstChild?.isInline) return null;
        const $from = oldState.doc.resolve(from);
        const block = $from.parent;
        if (block.type.name !== "paragraph" || block.childCount !== 1 || block.firstChild!.type.name !== "html")
          return null;
        const atEnd = $from.parentOffset === block.content.size;
        if (!atEnd && $from.parentOffset !== 0) return null;
        // The split between the HTML and the typed text, in the new document.
        const at = atEnd ? from : from + slice.content.size;
        if (!state.doc.resolve(at).parent.isTextblock) return null;
        return state.tr.split(at);
      },
    }),
);
