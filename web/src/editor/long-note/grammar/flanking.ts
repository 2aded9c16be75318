// CommonMark flanking over Unicode whitespace and punctuation.

const WHITESPACE = /^[\s\u00a0]$/u;
const PUNCTUATION = /^[\p{P}\p{S}]$/u;

export interface Flanks {
  left: boolean;
  right: boolean;
  punctBefore: boolean;
  punctAfter: boolean;
}

// `before` and `after` are the characters beside the run ("" at the edges).
export function flanks(before: string, after: string): Flanks {
  const sBefore = before === "" || WHITESPACE.test(before);
  const sAfter = after === "" || WHITESPACE.test(after);
  const pBefore = PUNCTUATION.test(before);
  const pAfter = PUNCTUATION.test(after);
  return {
    left: !sAfter && (!pAfter || sBefore || pBefore),
    right: !sBefore && (!pBefore || sAfter || pAfter),
    punctBefore: pBefore,
    punctAfter: pAfter,
  };
}

// The whole code point that ends before `pos` / starts at `pos` in `text`.
export function charBefore(text: string, pos: number): string {
  if (pos <= 0) return "";
  const low = text.charCodeAt(pos - 1);
  if (low >= 0xdc00 && low <= 0xdfff && pos >= 2) {
    const high = text.charCodeAt(pos - 2);
    if (high >= 0xd800 && high <= 0xdbff) return text.slice(pos - 2, pos);
  }
  return text.slice(pos - 1, pos);
}

export function charAfter(text: string, pos: number): string {
  if (pos >= text.length) return "";
  const cp = text.codePointAt(pos)!;
  return String.fromCodePoint(cp);
}
