import { Mapping } from "@milkdown/kit/prose/transform";
import { Plugin, PluginKey, type Transaction } from "@milkdown/kit/prose/state";
import type { Node as PMNode } from "@milkdown/kit/prose/model";
import { typedOutside } from "../textEdit";
import { changedRangeOf } from "./changedRange";
import { isUserEdit } from "./userEdits";

// When an edit splits one ordered list with a single block, the second part
// keeps counting from where the first stopped.
export function listInterruptionPlugin(): Plugin {
  return new Plugin({
    key: new PluginKey("lirnListInterruption"),
    appendTransaction(trs, oldState, newState) {
      if (!trs.some(isUserEdit)) return null;
      // Typing within a line splits no list.
      if (typedOutside(trs, [])) return null;
      const mapping = new Mapping();
      trs.forEach((t) => mapping.appendMapping(t.mapping));
      const back = mapping.invert();
      let tr: Transaction | null = null;
      const range = changedRangeOf(trs.filter(isUserEdit));
      if (!range) return null;
      const [changedFrom, changedTo] = range;
      // Only the lists around the change can have been split by it.
      const visit = (parent: PMNode, start: number) => {
        const size = parent.content.size;
        const first = parent.childBefore(Math.max(0, Math.min(size, changedFrom - start))).index;
        const last = parent.childAfter(Math.max(0, Math.min(size, changedTo - start))).index;
        for (let i = Math.max(0, first - 2); i + 2 < parent.childCount && i <= last; i++) {
          const a = parent.child(i);
          const b = parent.child(i + 1);
          const c = parent.child(i + 2);
          if (a.type.name !== "ordered_list" || c.type.name !== "ordered_list") continue;
          if (b.type.name === "ordered_list" || b.type.name === "bullet_list") continue;
          if (Number(c.attrs.order ?? 1) !== 1) continue;
          let pos = start;
          for (let k = 0; k < i; k++) pos += parent.child(k).nodeSize;
          const oldPos = back.map(pos, 1);
          const old = oldPos < oldState.doc.content.size ? oldState.doc.nodeAt(oldPos) : null;
          if (!old || old.type.name !== "ordered_list" || old.childCount !== a.childCount + c.childCount + 1) continue;
          const cPos = pos + a.nodeSize + b.nodeSize;
          tr ??= newState.tr;
          tr.setNodeMarkup(cPos, null, { ...c.attrs, order: Number(a.attrs.order ?? 1) + a.childCount });
        }
      };
      visit(newState.doc, 0);
      newState.doc.nodesBetween(
        Math.max(0, changedFrom),
        Math.min(newState.doc.content.size, changedTo),
        (node, pos) => {
          if (node.type.name === "blockquote" || node.type.name === "list_item") visit(node, pos + 1);
          return !node.isTextblock;
        },
      );
      return tr;
    },
  });
}
