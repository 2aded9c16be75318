import { NodeSelection, Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { isPasteOrDrop, isUndoOrRedo, isUserEdit } from "./userEdits";

function countRules(state: EditorState): number {
  let n = 0;
  state.doc.descendants((node) => {
    if (node.type.name === "hr") n++;
    return !node.isTextblock;
  });
  return n;
}

function insertedRange(trs: readonly Transaction[]): [number, number] {
  let from = Infinity;
  let to = -Infinity;
  trs.forEach((tr, ti) => {
    tr.mapping.maps.forEach((map, i) => {
      const rest = tr.mapping.slice(i + 1);
      map.forEach((_a, _b, na, nb) => {
        let f = rest.map(na, -1);
        let t = rest.map(nb, 1);
        for (const later of trs.slice(ti + 1)) {
          f = later.mapping.map(f, -1);
          t = later.mapping.map(t, 1);
        }
        from = Math.min(from, f);
        to = Math.max(to, t);
      });
    });
  });
  return [from, to];
}

// A divider typed or inserted leaves the caret in a fresh paragraph, never
// glued to the block that follows.
export function hrNewlinePlugin(): Plugin {
  return new Plugin({
    key: new PluginKey("lirn-hr-newline"),
    appendTransaction(trs, oldState, newState) {
      const user = trs.filter(isUserEdit);
      if (user.length === 0) return null;
      const para = newState.schema.nodes.paragraph;
      if (!para || countRules(newState) <= countRules(oldState)) return null;
      const sel = newState.selection;
      const [from, to] = insertedRange(user);
      const oldCaret = oldState.selection;
      const caretDeleted = oldCaret.empty && trs.some((t) => t.mapping.mapResult(oldCaret.from).deleted);
      if (
        sel instanceof NodeSelection &&
        sel.node.type.name === "hr" &&
        sel.from >= from &&
        sel.to <= to &&
        !trs.some((t) => isUndoOrRedo(t) || isPasteOrDrop(t)) &&
        caretDeleted
      ) {
        const next = newState.doc.resolve(sel.to).nodeAfter;
        const tr = newState.tr;
        if (!(next && next.type === para && next.content.size === 0)) tr.insert(sel.to, para.create());
        return tr.setSelection(TextSelection.create(tr.doc, sel.to + 1));
      }
      const $pos = sel.$from;
      const atBlockStart =
        (sel.empty && $pos.depth === 1 && $pos.parentOffset === 0) || (sel instanceof NodeSelection && $pos.depth === 0);
      if (!atBlockStart) return null;
      const depth = sel instanceof NodeSelection ? 0 : 1;
      const index = $pos.index(0);
      const block = newState.doc.maybeChild(index);
      const prev = index > 0 ? newState.doc.child(index - 1) : null;
      if (!block || prev?.type.name !== "hr") return null;
      if (block.type === para && block.content.size === 0) return null;
      const at = depth === 0 ? sel.from : $pos.before(1);
      const tr = newState.tr.insert(at, para.create());
      return tr.setSelection(TextSelection.create(tr.doc, at + 1));
    },
  });
}
