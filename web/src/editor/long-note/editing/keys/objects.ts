// Rules as whole objects and the caret kept off code fence lines.
import { EditorSelection, EditorState, type StateCommand, type Transaction } from "@codemirror/state";
import { quotePrefix } from "../lineShape";
import { blockAt } from "../syntax";
import { selectedRule } from "./deletes";

function ruleLineAt(state: EditorState, pos: number) {
  const line = state.doc.lineAt(pos);
  return blockAt(state, line.from).leaf?.name === "HorizontalRule" ? line : null;
}

function fenceTarget(tr: Transaction): number | null {
  const state = tr.state;
  const head = tr.selection!.main.head;
  const line = state.doc.lineAt(head);
  const leaf = blockAt(state, line.from).leaf;
  if (!leaf || leaf.name !== "FencedCode") return null;
  const first = state.doc.lineAt(leaf.from);
  const last = state.doc.lineAt(leaf.to);
  if (last.number - first.number < 1) return null;
  const closed = /^(?:[ \t]*>[ \t]?)*[ \t]*(`{3,}|~{3,})[ \t]*$/.test(last.text) && last.number > first.number;
  const down = head >= tr.startState.selection.main.head;
  if (line.number === first.number) {
    const body = state.doc.line(first.number + 1);
    if (down && (!closed || body.number < last.number)) return body.from + quotePrefix(body.text).length;
    return first.number > 1 ? state.doc.line(first.number - 1).to : body.from;
  }
  if (closed && line.number === last.number) {
    if (!down && last.number - 1 > first.number) return state.doc.line(last.number - 1).to;
    return last.number < state.doc.lines ? state.doc.line(last.number + 1).from : null;
  }
  return null;
}

/** Caret moves that land on a rule select it; on a fence line they go on to the code or past it. */
export const objectSelection = EditorState.transactionFilter.of((tr) => {
  if (tr.docChanged || !tr.selection || tr.selection.ranges.length !== 1 || !tr.selection.main.empty) return tr;
  if (!tr.isUserEvent("select")) return tr;
  const head = tr.selection.main.head;
  const rule = ruleLineAt(tr.state, head);
  if (rule) return [tr, { selection: EditorSelection.single(rule.from, rule.to), sequential: true }];
  const fence = fenceTarget(tr);
  if (fence !== null && fence !== head) return [tr, { selection: EditorSelection.cursor(fence), sequential: true }];
  return tr;
});

/** Enter on a selected rule adds a paragraph after it. */
export const enterAfterRule: StateCommand = ({ state, dispatch }) => {
  const rule = selectedRule(state);
  if (!rule) return false;
  const q = quotePrefix(rule.text);
  const insert = "\n" + q.trimEnd() + "\n" + q;
  const next = rule.number < state.doc.lines ? state.doc.line(rule.number + 1) : null;
  const tail = next && next.text.trim() !== "" ? "\n" + q.trimEnd() : "";
  dispatch(state.update({ changes: { from: rule.to, insert: insert + tail }, selection: EditorSelection.cursor(rule.to + insert.length), userEvent: "input", scrollIntoView: true }));
  return true;
};
