// Emphasis and strikethrough are paired kind by kind instead of in Lezer's
// single pass, so crossing runs nest the same way as in the rich editor.
import { Element, InlineContext, type DelimiterType } from "@lezer/markdown";

export const StrikeSingle: DelimiterType = { resolve: "Strikethrough", mark: "StrikethroughMark" };
export const StrikeDouble: DelimiterType = { resolve: "Strikethrough", mark: "StrikethroughMark" };

type Kind = "emphasis" | "strike";

interface Delim {
  type: DelimiterType;
  from: number;
  to: number;
  side: number;
  size: number;
}

interface Cx {
  parts: (Element | Delim | null)[];
  elt(type: string, from: number, to: number, children?: readonly Element[]): Element;
}

const OPEN = 1;
const CLOSE = 2;

const isDelim = (part: unknown): part is Delim =>
  !!part && !(part instanceof Element) && typeof (part as Delim).side === "number" && !!(part as Delim).type;

function kindOf(part: unknown): Kind | null {
  if (!isDelim(part)) return null;
  if (part.type.resolve === "Emphasis") return "emphasis";
  if (part.type === StrikeSingle || part.type === StrikeDouble) return "strike";
  return null;
}

// Pairs the delimiters of `kinds` between lo and hi (exclusive); returns the
// new hi, since a pair that leaves characters over inserts a part.
function resolveIn(cx: Cx, lo: number, hi: number, kinds: readonly Kind[]): number {
  if (kinds.length === 0) return hi;
  let first: Kind | null = null;
  for (let i = lo; i < hi && !first; i++) {
    const k = kindOf(cx.parts[i]);
    if (k && kinds.includes(k)) first = k;
  }
  if (!first) return hi;
  const rest = kinds.filter((k) => k !== first);
  for (let i = lo; i < hi; i++) {
    const close = cx.parts[i];
    if (kindOf(close) !== first || !isDelim(close) || !(close.side & CLOSE)) continue;
    const emp = first === "emphasis";
    let j = i - 1;
    for (; j >= lo; j--) {
      const part = cx.parts[j];
      if (!isDelim(part) || !(part.side & OPEN) || part.type !== close.type) continue;
      if (
        emp &&
        (close.side & OPEN || part.side & CLOSE) &&
        (part.size + close.size) % 3 === 0 &&
        (part.size % 3 || close.size % 3)
      )
        continue;
      break;
    }
    if (j < lo) continue;
    const open = cx.parts[j] as Delim;
    const innerHi = resolveIn(cx, j + 1, i, rest);
    hi += innerHi - i;
    i = innerHi;
    let start = open.from;
    let end = close.to;
    let type = open.type.resolve!;
    if (emp) {
      const size = Math.min(2, open.to - open.from, close.to - close.from);
      start = open.to - size;
      end = close.from + size;
      type = size === 1 ? "Emphasis" : "StrongEmphasis";
    }
    const content: Element[] = [];
    if (open.type.mark) content.push(cx.elt(open.type.mark, start, open.to));
    for (let k = j + 1; k < i; k++) {
      const part = cx.parts[k];
      if (part instanceof Element) content.push(part);
      cx.parts[k] = null;
    }
    if (close.type.mark) content.push(cx.elt(close.type.mark, close.from, end));
    const element = cx.elt(type, start, end, content);
    if (emp && open.from !== start) open.to = start;
    else cx.parts[j] = null;
    if (emp && close.to !== end) {
      close.from = end;
      cx.parts.splice(i, 0, element);
      hi += 1;
    } else cx.parts[i] = element;
  }
  return resolveIn(cx, lo, hi, rest);
}

let active = 0;
const original = InlineContext.prototype as unknown as { resolveMarkers(this: Cx, from: number): Element[] };
const lezerResolve = original.resolveMarkers;

original.resolveMarkers = function (this: Cx, from: number): Element[] {
  if (active > 0) {
    resolveIn(this, from, this.parts.length, ["emphasis", "strike"]);
    // What did not pair is text; Lezer must not pair it differently.
    for (let i = from; i < this.parts.length; i++) if (kindOf(this.parts[i])) this.parts[i] = null;
  }
  return lezerResolve.call(this, from);
};

// Runs a parse with the program's delimiter resolution.
export function withOwnResolution<T>(run: () => T): T {
  active += 1;
  try {
    return run();
  } finally {
    active -= 1;
  }
}
