// Light colouring of the visible lines: keys and punctuation in JSON, the
// delimiters and every second field in delimited text.
import { RangeSetBuilder, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";

const key = Decoration.mark({ class: "dt-key" });
const punct = Decoration.mark({ class: "dt-p" });
const alt = Decoration.mark({ class: "dt-alt" });

type Mark = [from: number, to: number, deco: Decoration];

// Marks of one JSON line, offsets relative to the line.
function jsonLineMarks(line: string): Mark[] {
  const out: Mark[] = [];
  let i = 0;
  while (i < line.length) {
    const c = line[i]!;
    if (c === '"') {
      let j = i + 1;
      while (j < line.length && line[j] !== '"') j += line[j] === "\\" ? 2 : 1;
      const end = Math.min(j + 1, line.length);
      let k = end;
      while (k < line.length && (line[k] === " " || line[k] === "\t")) k++;
      if (line[k] === ":") out.push([i, end, key]);
      i = end;
      continue;
    }
    if ("{}[],:".includes(c)) out.push([i, i + 1, punct]);
    i++;
  }
  return out;
}

function csvLineMarks(line: string, delimiter: string): Mark[] {
  const out: Mark[] = [];
  let field = 0;
  let i = 0;
  for (;;) {
    const start = i;
    if (line[i] === '"') {
      out.push([i, i + 1, punct]);
      let j = i + 1;
      while (j < line.length) {
        if (line[j] === '"') {
          if (line[j + 1] === '"') {
            j += 2;
            continue;
          }
          break;
        }
        j++;
      }
      if (field % 2 === 1 && j > i + 1) out.push([i + 1, j, alt]);
      if (j < line.length) out.push([j, j + 1, punct]);
      i = line.indexOf(delimiter, j + 1);
      if (i < 0) i = line.length;
    } else {
      let j = line.indexOf(delimiter, i);
      if (j < 0) j = line.length;
      if (field % 2 === 1 && j > start) out.push([start, j, alt]);
      i = j;
    }
    if (i >= line.length) break;
    out.push([i, i + 1, punct]);
    i++;
    field++;
  }
  return out;
}

function plugin(marksOf: (line: string) => Mark[]): Extension {
  const build = (view: EditorView): DecorationSet => {
    const b = new RangeSetBuilder<Decoration>();
    for (const { from, to } of view.visibleRanges) {
      for (let pos = from; pos <= to;) {
        const line = view.state.doc.lineAt(pos);
        for (const [a, z, d] of marksOf(line.text)) if (z > a) b.add(line.from + a, line.from + z, d);
        pos = line.to + 1;
      }
    }
    return b.finish();
  };
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(u: ViewUpdate) {
        if (u.docChanged || u.viewportChanged) this.decorations = build(u.view);
      }
    },
    { decorations: (v) => v.decorations },
  );
}

export const jsonHighlight = (): Extension => plugin(jsonLineMarks);
export const csvHighlight = (delimiter: string): Extension => plugin((line) => csvLineMarks(line, delimiter));
