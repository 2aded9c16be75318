import { Plugin, PluginKey, TextSelection, type EditorState } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";

function codeDepth(state: EditorState, side: "from" | "to"): number {
  const $p = side === "from" ? state.selection.$from : state.selection.$to;
  return $p.parent.type.spec.code ? $p.depth : -1;
}

// A selection over a code block (or across its edge) that typing should
// replace with plain text rather than with ProseMirror's structural fit.
export function coversCode(state: EditorState): boolean {
  const sel = state.selection;
  if (!(sel instanceof TextSelection) || sel.empty) return false;
  const { $from, $to } = sel;
  const fromCode = codeDepth(state, "from") >= 0;
  const toCode = codeDepth(state, "to") >= 0;
  if (fromCode && $from.sameParent($to))
    return $from.parentOffset === 0 && $to.parentOffset === $to.parent.content.size && $to.parent.content.size > 0;
  return (fromCode || toCode) && !$from.sameParent($to);
}

function replaceWithText(view: EditorView, text: string) {
  const { state } = view;
  const { from, to } = state.selection;
  const tr = state.tr.delete(from, to);
  const at = tr.mapping.map(from, -1);
  if (text) tr.insertText(text, at);
  view.dispatch(tr.scrollIntoView());
}

export function typingOverCodePlugin(): Plugin {
  return new Plugin({
    key: new PluginKey("lirn-typing-over-code"),
    props: {
      handleKeyPress(view, event) {
        if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing || event.key.length !== 1) return false;
        if (!coversCode(view.state)) return false;
        replaceWithText(view, event.key);
        return true;
      },
      handleTextInput(view, _from, _to, text) {
        if (view.composing || !coversCode(view.state)) return false;
        replaceWithText(view, text);
        return true;
      },
      handleDOMEvents: {
        beforeinput(view, event) {
          const e = event as InputEvent;
          if (e.inputType !== "insertText" || e.isComposing || !e.data || !coversCode(view.state)) return false;
          e.preventDefault();
          replaceWithText(view, e.data);
          return true;
        },
        compositionstart(view) {
          if (coversCode(view.state)) replaceWithText(view, "");
          return false;
        },
        keydown(view, event) {
          if (event.keyCode === 229 && coversCode(view.state)) replaceWithText(view, "");
          return false;
        },
        dblclick(view) {
          setTimeout(() => collapseCodeEdgeSelection(view), 0);
          return false;
        },
      },
    },
  });
}

// A double click at a code block's end can select across into the next
// block; that selection collapses to its start.
export function collapseCodeEdgeSelection(view: EditorView): void {
  if (view.isDestroyed) return;
  const sel = view.state.selection;
  if (!(sel instanceof TextSelection) || sel.empty) return;
  const { $from, $to } = sel;
  if (!$from.parent.type.spec.code || $from.parentOffset !== $from.parent.content.size) return;
  if (!$to.parent.isTextblock || $to.parentOffset !== 0) return;
  let leaf = false;
  view.state.doc.nodesBetween(sel.from, sel.to, (n) => {
    if (n.isLeaf) leaf = true;
    return !leaf;
  });
  if (!leaf) view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, sel.from)));
}
