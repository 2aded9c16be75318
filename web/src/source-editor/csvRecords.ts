// Record numbers for delimited text: a record whose quoted field spans lines
// is numbered once, on its first line; a header line has no number.
import { StateField, type EditorState, type Extension, type Text } from "@codemirror/state";
import { Decoration, EditorView, lineNumbers, type DecorationSet } from "@codemirror/view";

// 1-based numbers of the lines that begin inside an open quoted field.
function continuationLines(doc: Text): number[] {
  const out: number[] = [];
  let odd = false;
  let line = 1;
  const iter = doc.iter();
  while (!iter.next().done) {
    const chunk = iter.value;
    if (iter.lineBreak) {
      line++;
      if (odd) out.push(line);
      continue;
    }
    for (let i = chunk.indexOf('"'); i >= 0; i = chunk.indexOf('"', i + 1)) odd = !odd;
  }
  return out;
}

const touchesQuoteOrBreak = (s: string) => s.includes('"') || s.includes("\n");

export const continuationField = StateField.define<number[]>({
  create: (state) => continuationLines(state.doc),
  update(value, tr) {
    if (!tr.docChanged) return value;
    let touched = false;
    tr.changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
      if (touched) return;
      if (touchesQuoteOrBreak(inserted.toString()) || touchesQuoteOrBreak(tr.startState.doc.sliceString(fromA, toA)))
        touched = true;
    });
    return touched ? continuationLines(tr.state.doc) : value;
  },
});

function countBelow(sorted: number[], line: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid]! < line) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The record number shown on a line, or "" for none.
export function recordNumber(state: EditorState, line: number, header: boolean): string {
  const cont = state.field(continuationField);
  const k = countBelow(cont, line);
  if (cont[k] === line) return "";
  if (header && line === 1) return "";
  // The empty line after a final line break holds no record.
  if (line === state.doc.lines && line > 1 && state.doc.line(line).length === 0) return "";
  return String(line - k - (header ? 1 : 0));
}

const headLine = Decoration.line({ class: "dt-head" });

export function csvGutter(header: boolean): Extension {
  const heads = EditorView.decorations.compute(["doc"], (): DecorationSet => Decoration.set([headLine.range(0)]));
  return [
    continuationField,
    lineNumbers({ formatNumber: (n, state) => recordNumber(state, n, header) }),
    header ? heads : [],
  ];
}
