// Where the wikilink that starts at a "[[" ends, as the pattern
// `\[\[([^\]|]+)(?:\|([^\]]+))?]]` would match it there, in constant time
// per call over a text read left to right: the pattern itself reads on from
// every "[[" to the next "]" or "|", quadratic over a run of brackets
// (seconds for a line of fifty thousand).
export interface WikilinkSpan {
  end: number;
  // Where the target ends (at the "|" or the closing "]]").
  targetEnd: number;
  // The label's range when there is one.
  label: [number, number] | null;
}

type Seeker = (from: number) => number;

// The next `char` at or after a position (the text's length when none),
// for positions that never go back: each search starts where the last ended.
function seeker(text: string, char: string): Seeker {
  let found = -1;
  return (from) => {
    if (found < from) {
      found = text.indexOf(char, from);
      if (found < 0) found = text.length;
    }
    return found;
  };
}

// The text last read, and how far: a call further left, or in another
// text, starts the searches again.
let read: { text: string; at: number; bracket: Seeker; pipe: Seeker } | null = null;

export function wikilinkAt(text: string, at: number): WikilinkSpan | null {
  if (text.charCodeAt(at) !== 91 || text.charCodeAt(at + 1) !== 91) return null;
  if (!read || read.text !== text || at < read.at)
    read = { text, at, bracket: seeker(text, "]"), pipe: seeker(text, "|") };
  read.at = at;
  const from = at + 2;
  const stop = Math.min(read.bracket(from), read.pipe(from));
  if (stop === from) return null;
  if (text.charCodeAt(stop) === 93) {
    return text.charCodeAt(stop + 1) === 93 ? { end: stop + 2, targetEnd: stop, label: null } : null;
  }
  if (text.charCodeAt(stop) !== 124) return null;
  const close = read.bracket(stop + 1);
  if (close === stop + 1 || text.charCodeAt(close + 1) !== 93) return null;
  return { end: close + 2, targetEnd: stop, label: [stop + 1, close] };
}
