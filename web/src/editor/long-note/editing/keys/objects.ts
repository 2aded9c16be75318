// Rules as whole objects and the caret kept off code fence lines.
import { EditorSelection, EditorState, type StateCommand, type Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { quotePrefix } from "../lineShape";
import { blockAt, isHeading } from "../syntax";
import { selectedRule } from "./deletes";
import { gapMove } from "./gap";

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
  if (!tr.isUserEvent("select") || tr.annotation(gapMove)) return tr;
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
  dispatch(
    state.update({
      changes: { from: rule.to, insert: insert + tail },
      selection: EditorSelection.cursor(rule.to + insert.length),
      userEvent: "input",
      scrollIntoView: true,
    }),
  );
  return true;
};

// The rule line carries the gap above the rule; a click that high is meant for the text above.
const RULE_CLICK_SLACK = 14;

/** Where a click on a rule line goes: the rule, or the end of the paragraph or heading above. */
export function ruleClickTarget(state: EditorState, pos: number, aboveBottom: number): EditorSelection | null {
  const rule = ruleLineAt(state, pos);
  if (!rule) return null;
  if (aboveBottom > RULE_CLICK_SLACK) {
    for (let n = rule.number - 1; n >= 1; n--) {
      const line = state.doc.line(n);
      if (/^(?:[ \t]*>)*[ \t]*$/.test(line.text)) continue;
      const leaf = blockAt(state, line.from).leaf;
      if (leaf && (leaf.name === "Paragraph" || isHeading(leaf.name))) return EditorSelection.single(line.to);
      break;
    }
  }
  return EditorSelection.single(rule.from, rule.to);
}

export const ruleClick = EditorView.domEventHandlers({
  mousedown(event, view) {
    if (event.button !== 0 || event.shiftKey || event.detail > 1) return false;
    const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
    if (pos === null) return false;
    const block = view.lineBlockAt(pos);
    const selection = ruleClickTarget(view.state, pos, view.documentTop + block.bottom - event.clientY);
    if (!selection) return false;
    event.preventDefault();
    view.focus();
    view.dispatch({ selection, userEvent: "select.pointer", scrollIntoView: true });
    return true;
  },
});
