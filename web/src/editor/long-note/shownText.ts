// What find sees of a piece: the text as drawn, one unit per line of prose
// or code, with each run mapped back to the document.
import type { EditorState } from "@codemirror/state";
import type { Decoration } from "@codemirror/view";
import { buildDecorations } from "./decorations/build";
import { MarkerWidget } from "./decorations/widgets";
import { pieceIndexField, pieceRange, type ShownText } from "./pieces";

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
      const text = !widget || widget instanceof MarkerWidget ? "" : typeof widget.text === "string" ? widget.text : OBJECT;
      replaced.push({ from: f, to: t, text });
    }
  });
  replaced.sort((a, b) => a.from - b.from);
  let text = "";
  const runs: number[] = [];
  const doc = state.doc;
  let r = 0;
  const endLine = doc.lineAt(Math.max(from, to - 1)).number;
  for (let n = doc.lineAt(from).number; n <= endLine; n++) {
    const line = doc.line(n);
    const cls = lineClass.get(line.from) ?? "";
    if (SKIP.test(cls) || (cls.includes("ln-empty") && line.text.trim() === "")) continue;
    while (r < replaced.length && replaced[r]!.to <= line.from) r++;
    let pos = line.from;
    let k = r;
    while (pos < line.to) {
      const rep = k < replaced.length && replaced[k]!.from <= pos ? replaced[k]! : null;
      if (rep && rep.to > pos) {
        if (rep.text) {
          runs.push(text.length, rep.from, rep.text.length, 1, rep.to - rep.from);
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
      runs.push(text.length, pos, next - pos, 0, next - pos);
      text += doc.sliceString(pos, next);
      pos = next;
    }
    text += "\n";
  }
  const shown = { text, runs };
  index.shown[i] = shown;
  return shown;
}

// The document range of shown offsets [from, to).
export function shownToDoc(shown: ShownText, from: number, to: number): { from: number; to: number } | null {
  const { runs } = shown;
  let start = -1;
  let end = -1;
  for (let j = 0; j < runs.length; j += 5) {
    const s = runs[j]!;
    const doc = runs[j + 1]!;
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
