// The one rule for inline formulas, shared by the rich editor's Markdown
// reader, the long-note grammar and the HTML renderer: an opening run of n
// "$" followed by a non-whitespace character, closed on the same line by a
// run of exactly n "$" that follows a non-whitespace character and is not
// followed by a digit. So "$5 and $6" and "$x$2" stay text.

export const DOLLAR = 36;

const isSpaceChar = (c: string | undefined) => c === undefined || /\s/.test(c);
const isDigitChar = (c: string | undefined) => c !== undefined && c >= "0" && c <= "9";

// Character-code forms for tokenizers that see one code at a time
// (negative codes are micromark's virtual spaces and line endings).
export const isMathSpaceCode = (code: number | null) =>
  code === null || code < 0 || code === 32 || code === 9 || code === 10 || code === 13 || code === 0xa0;
export const isLineEndCode = (code: number | null) =>
  code === null || code === -5 || code === -4 || code === -3 || code === 10 || code === 13;
export const isDigitCode = (code: number | null) => code !== null && code >= 48 && code <= 57;

// An opening run may start here: the run is whole (no "$" before it) and is
// followed by a non-whitespace character.
function canOpenAfter(before: string | undefined, next: string | undefined): boolean {
  return before !== "$" && next !== "$" && !isSpaceChar(next);
}

// A run of `run` dollars closes an opening run of `open` dollars.
function canClose(open: number, run: number, before: string | undefined, after: string | undefined): boolean {
  return run === open && !isSpaceChar(before) && !isDigitChar(after);
}

export interface InlineMathMatch {
  from: number;
  to: number;
  // Length of the dollar runs on each side.
  open: number;
  value: string;
}

// The inline formula that starts at `from` in `text`, or null. `from` must
// point at a "$".
export function matchInlineMath(text: string, from: number): InlineMathMatch | null {
  if (text[from] !== "$") return null;
  let open = 0;
  while (text[from + open] === "$") open++;
  if (!canOpenAfter(text[from - 1], text[from + open])) return null;
  let i = from + open;
  while (i < text.length) {
    const c = text[i]!;
    if (c === "\n" || c === "\r") return null;
    if (c !== "$") {
      i++;
      continue;
    }
    let run = 0;
    while (text[i + run] === "$") run++;
    if (canClose(open, run, text[i - 1], text[i + run])) {
      return { from, to: i + run, open, value: text.slice(from + open, i) };
    }
    i += run;
  }
  return null;
}

// Every inline formula in a line of text, left to right. A backslash
// escapes the character after it.
export function findInlineMath(text: string): InlineMathMatch[] {
  const found: InlineMathMatch[] = [];
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "\\") {
      i++;
      continue;
    }
    if (c !== "$") continue;
    const m = matchInlineMath(text, i);
    if (m) {
      found.push(m);
      i = m.to - 1;
    } else {
      while (text[i + 1] === "$") i++;
    }
  }
  return found;
}
