// Enter and Tab in JSON: keep the current indentation, add one unit after an
// opening bracket, and move a closing bracket to its own line.
import { EditorSelection, Prec, type EditorState, type Extension } from "@codemirror/state";
import { keymap, type EditorView } from "@codemirror/view";

function jsonIndentUnit(state: EditorState): string {
  const last = Math.min(state.doc.lines, 2000);
  for (let n = 1; n <= last; n++) {
    const m = /^[ \t]+(?=\S)/.exec(state.doc.line(n).text);
    if (m) return m[0].startsWith("\t") ? "\t" : m[0].replace(/\t.*$/, "");
  }
  return "  ";
}

export function jsonEnter(view: EditorView): boolean {
  const { state } = view;
  const sel = state.selection.main;
  if (!sel.empty) return false;
  const line = state.doc.lineAt(sel.head);
  const before = line.text.slice(0, sel.head - line.from);
  const afterRaw = line.text.slice(sel.head - line.from);
  const spaces = /^[ \t]*/.exec(afterRaw)![0].length;
  const after = afterRaw.slice(spaces);
  const indent = /^[ \t]*/.exec(line.text)![0];
  const opens = /[{[][ \t]*$/.test(before);
  const inner = indent + (opens ? jsonIndentUnit(state) : "");
  let insert = "\n" + inner;
  if (/^[}\]]/.test(after)) insert += "\n" + indent;
  view.dispatch({
    changes: { from: sel.head, to: sel.head + spaces, insert },
    selection: EditorSelection.cursor(sel.head + 1 + inner.length),
    scrollIntoView: true,
    userEvent: "input",
  });
  return true;
}

function jsonTab(view: EditorView): boolean {
  const unit = jsonIndentUnit(view.state);
  view.dispatch(view.state.replaceSelection(unit), { scrollIntoView: true, userEvent: "input" });
  return true;
}

export const jsonKeys = (): Extension =>
  Prec.highest(
    keymap.of([
      { key: "Enter", run: jsonEnter },
      { key: "Tab", run: jsonTab },
    ]),
  );
