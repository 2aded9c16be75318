// Which Markdown notes open in the long-note editor: those with at least T
// blocks (T from "lirn.longNoteBlocks", else 10,000). With the default T a
// note under 400,000 characters is never long, so short notes skip counting.
import { readText } from "../../shared/storage";

export const LONG_NOTE_BLOCKS_KEY = "lirn.longNoteBlocks";
const DEFAULT_BLOCKS = 10_000;
const SHORT_NOTE_CHARS = 400_000;

export function longNoteBlockThreshold(): number {
  const raw = readText(LONG_NOTE_BLOCKS_KEY);
  const value = raw === null ? NaN : Number(raw);
  return Number.isFinite(value) && value > 0 ? value : DEFAULT_BLOCKS;
}

const isBlankLine = (text: string, from: number, to: number): boolean => {
  let end = to;
  if (end > from && text.charCodeAt(end - 1) === 13) end--;
  for (let i = from; i < end; i++) {
    const c = text.charCodeAt(i);
    if (c !== 32 && c !== 9) return false;
  }
  return true;
};

// Counts blocks up to `limit`: a non-blank line that is the first, follows a
// blank line, or starts with "#" after spaces and tabs.
export function countBlocks(text: string, limit: number): number {
  let count = 0;
  let prevBlank = true;
  let first = true;
  for (let from = 0; from <= text.length && count < limit;) {
    let to = text.indexOf("\n", from);
    if (to < 0) to = text.length;
    if (isBlankLine(text, from, to)) prevBlank = true;
    else {
      let i = from;
      while (text.charCodeAt(i) === 32 || text.charCodeAt(i) === 9) i++;
      if (first || prevBlank || text.charCodeAt(i) === 35) count++;
      prevBlank = false;
    }
    first = false;
    from = to + 1;
  }
  return count;
}

export function isLongNote(text: string, threshold = longNoteBlockThreshold()): boolean {
  if (threshold >= DEFAULT_BLOCKS && text.length < SHORT_NOTE_CHARS) return false;
  return countBlocks(text, threshold) >= threshold;
}

// The same decision from a length and a block count found elsewhere.
export function isLongNoteShape(length: number, blocks: number, threshold = longNoteBlockThreshold()): boolean {
  if (threshold >= DEFAULT_BLOCKS && length < SHORT_NOTE_CHARS) return false;
  return blocks >= threshold;
}
