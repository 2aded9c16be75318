// What find sees of a piece: the text as drawn, one unit per line of prose
// or code, with each run mapped back to the document.
import type { EditorState } from "@codemirror/state";
import type { Decoration } from "@codemirror/view";
import { buildDecorations } from "./decorations/build";
import { leavesOf } from "./decorations/leaves";
import { MarkerWidget } from "./decorations/widgets";
import { splitRow } from "./editing/tables/model";
import { pieceIndexField, pieceRange, pieceTree, type ShownText } from "./pieces";

const OBJECT = "\uFFFC";
const SKIP = /\b(?:ln-collapse|ln-block-source|ln-code-head|ln-hr)\b/;

export function buildShownText(state: EditorState, i: number): ShownText {
  const index = state.field(pieceIndexField);
  const cached = index.shown[i];
  if (cached) return cached;
  const { from, to } = pieceRange(index, i, state.doc);
  const built = buildDecorations({ state, ranges: [{ from, to }], caretLines: new Set(), selection: [] });
  const lineClass = new Map<number, string>();
  const replaced: { from: number; to: number; text: string | null }[] = [];
  built.decorations.between(from, to, (f, t, deco: Decoration) => {
    const spec = deco.spec as { attributes?: Record<string, string>; widget?: { text?: string; toDOM?: unknown } };
    if (deco.startSide < -1e8 && f === t) lineClass.set(f, spec.attributes?.class ?? "");
    else if ((deco as unknown as { point: boolean }).point && t > f) {
      const widget = spec.widget;
      const text =
        !widget || widget instanceof MarkerWidget ? "" : typeof widget.text === "string" ? widget.text : OBJECT;
      replaced.push({ from: f, to: t, text });
    }
  });
  replaced.sort((a, b) => a.from - b.from);
  const tableRows = new Set<number>();
  for (const leaf of leavesOf(pieceTree(state, i), index.starts[i]!)) {
    if (leaf.name !== "Table") continue;
    const first = state.doc.lineAt(leaf.from).number;
    const last = state.doc.lineAt(Math.max(leaf.from, leaf.to - 1)).number;
    // The delimiter row (the second) draws no text.
    for (let n = first; n <= last; n++) if (n !== first + 1) tableRows.add(state.doc.line(n).from);
  }
  let text = "";
  const runs: number[] = [];
  const doc = state.doc;
  let r = 0;
  const endLine = doc.lineAt(Math.max(from, to - 1)).number;
  for (let n = doc.lineAt(from).number; n <= endLine; n++) {
    const line = doc.line(n);
    const cls = lineClass.get(line.from) ?? "";
    if (tableRows.has(line.from)) {
      // A drawn table: each cell's text on its own, so find sees the cells (painted by the table's own highlights).
      text += tableRowText(line.text, line.from - from, runs, text.length);
      continue;
    }
    if (SKIP.test(cls) || (cls.includes("ln-empty") && line.text.trim() === "")) continue;
    while (r < replaced.length && replaced[r]!.to <= line.from) r++;
    let pos = line.from;
    let k = r;
    while (pos < line.to) {
      const rep = k < replaced.length && replaced[k]!.from <= pos ? replaced[k]! : null;
      if (rep && rep.to > pos) {
        if (rep.text) {
          runs.push(text.length, rep.from - from, rep.text.length, 1, rep.to - rep.from);
          text += rep.text;
        }
        pos = Math.min(rep.to, line.to);
        k++;
        continue;
      }
      if (rep) {
        k++;
        continue;
      }
      const next = k < replaced.length ? Math.min(replaced[k]!.from, line.to) : line.to;
      runs.push(text.length, pos - from, next - pos, 0, next - pos);
      text += doc.sliceString(pos, next);
      pos = next;
    }
    text += "\n";
  }
  const shown = { text, runs };
  index.shown[i] = shown;
  return shown;
}

// The document range of shown offsets [from, to) of the piece at `pieceStart`.
export function shownToDoc(
  shown: ShownText,
  from: number,
  to: number,
  pieceStart: number,
): { from: number; to: number } | null {
  const { runs } = shown;
  let start = -1;
  let end = -1;
  for (let j = 0; j < runs.length; j += 5) {
    const s = runs[j]!;
    const doc = pieceStart + runs[j + 1]!;
    const len = runs[j + 2]!;
    const rep = runs[j + 3]!;
    const docLen = runs[j + 4]!;
    if (start < 0 && from < s + len) start = rep ? doc : doc + (from - s);
    if (to <= s + len && to > s) {
      end = rep ? doc + docLen : doc + (to - s);
      break;
    }
  }
  return start >= 0 && end >= start ? { from: start, to: end } : null;
}

// The cells of one table row as shown-text units, each followed by a line end.
function tableRowText(lineText: string, lineOffset: number, runs: number[], at: number): string {
  const prefix = /^(?:[ \t]*>[ \t]?)*/.exec(lineText)![0].length;
  let out = "";
  for (const [a, b] of splitRow(lineText.slice(prefix))) {
    const raw = lineText.slice(prefix + a, prefix + b);
    const lead = raw.length - raw.trimStart().length;
    const cell = raw.trim();
    if (cell) {
      runs.push(at + out.length, lineOffset + prefix + a + lead, cell.length, 0, cell.length);
      out += cell;
    }
    out += "\n";
  }
  return out;
}
