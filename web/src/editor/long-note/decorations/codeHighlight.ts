// Highlight runs of a code block's body, cached by language and text so that
// redrawing the viewport does not tokenize the same block again.
import { codeRuns, type CodeRun } from "../../figures/code/codeRuns";
import "../../figures/figures.css";

const CACHE_LIMIT = 200;
const cache = new Map<string, CodeRun[]>();

function highlightRuns(language: string, text: string): CodeRun[] {
  const key = `${language}\u0000${text}`;
  let runs = cache.get(key);
  if (!runs) {
    if (cache.size >= CACHE_LIMIT) cache.clear();
    runs = codeRuns(text, language);
    cache.set(key, runs);
  }
  return runs;
}

export interface CodeLine {
  // Document offset where the line's code text begins.
  from: number;
  text: string;
}

export interface ClassedRange {
  from: number;
  to: number;
  classes: string;
}

// The highlighted stretches of `lines` (taken as one text joined by "\n"),
// in document offsets, for the lines `wanted` accepts.
export function highlightRanges(
  language: string,
  lines: readonly CodeLine[],
  wanted: (line: CodeLine) => boolean = () => true,
): ClassedRange[] {
  if (!lines.length) return [];
  const runs = highlightRuns(language, lines.map((l) => l.text).join("\n"));
  const out: ClassedRange[] = [];
  let li = 0;
  let col = 0;
  for (const run of runs) {
    const parts = run.text.split("\n");
    for (let k = 0; k < parts.length; k++) {
      const part = parts[k]!;
      const line = lines[li];
      if (line && part && run.classes.length && wanted(line))
        out.push({ from: line.from + col, to: line.from + col + part.length, classes: run.classes.join(" ") });
      if (k < parts.length - 1) {
        li++;
        col = 0;
      } else col += part.length;
    }
  }
  return out;
}
