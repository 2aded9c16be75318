// Writes states as text with the caret as "‸", or a selection as "«…»" (anchor first).
import { EditorSelection, EditorState, type Extension, type StateCommand, type Transaction } from "@codemirror/state";

export function stateOf(marked: string, extensions: Extension = []): EditorState {
  let doc = marked;
  let anchor: number;
  let head: number;
  const caret = doc.indexOf("‸");
  if (caret >= 0) {
    doc = doc.slice(0, caret) + doc.slice(caret + 1);
    anchor = head = caret;
  } else {
    const a = doc.indexOf("«");
    const b = doc.indexOf("»");
    if (a < 0 || b < 0) throw new Error("no caret in " + JSON.stringify(marked));
    doc = doc.replace("«", "").replace("»", "");
    anchor = a;
    head = b > a ? b - 1 : b;
  }
  return EditorState.create({ doc, selection: EditorSelection.single(anchor, head), extensions });
}

export function show(state: EditorState): string {
  const { anchor, head } = state.selection.main;
  const doc = state.doc.toString();
  if (anchor === head) return doc.slice(0, head) + "‸" + doc.slice(head);
  const [from, to] = anchor < head ? [anchor, head] : [head, anchor];
  return doc.slice(0, from) + "«" + doc.slice(from, to) + "»" + doc.slice(to);
}

export interface Ran {
  out: string;
  handled: boolean;
  transactions: Transaction[];
}

export function runOn(cmd: StateCommand, state: EditorState): Ran {
  const transactions: Transaction[] = [];
  let current = state;
  const handled = cmd({
    state,
    dispatch: (tr) => {
      transactions.push(tr);
      current = tr.state;
    },
  });
  return { out: show(current), handled, transactions };
}

export function run(cmd: StateCommand, marked: string, extensions: Extension = []): string {
  const r = runOn(cmd, stateOf(marked, extensions));
  return r.handled ? r.out : "(declined)";
}
