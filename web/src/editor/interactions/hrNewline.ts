import {
  NodeSelection,
  Plugin,
  PluginKey,
  TextSelection,
  type EditorState,
  type Transaction,
} from "@milkdown/kit/prose/state";
import type { Slice } from "@milkdown/kit/prose/model";
import { changedRangeOf } from "./changedRange";
import { isPasteOrDrop, isUndoOrRedo, isUserEdit } from "./userEdits";

function countRules(state: EditorState): number {
  let n = 0;
  state.doc.descendants((node) => {
    if (node.type.name === "hr") n++;
    return !node.isTextblock;
  });
  return n;
}

function insertsRule(tr: Transaction): boolean {
  return tr.steps.some((step) => {
    const slice = (step as unknown as { slice?: Slice }).slice;
    let found = false;
    slice?.content.descendants((n) => {
      if (n.type.name === "hr") found = true;
      return !found && !n.isTextblock;
    });
    return found;
  });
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
      if (!para || !user.some(insertsRule)) return null;
      if (countRules(newState) <= countRules(oldState)) return null;
      const sel = newState.selection;
      const [from, to] = changedRangeOf(user) ?? [0, 0];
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
        (sel.empty && $pos.depth === 1 && $pos.parentOffset === 0) ||
        (sel instanceof NodeSelection && $pos.depth === 0);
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
