// Word and character counts of a text. The document inspector refines the
// counting rule; the sync plugin only needs a consistent measure for deltas.
const segmenter = typeof Intl !== "undefined" && "Segmenter" in Intl ? new Intl.Segmenter(undefined, { granularity: "word" }) : null;

export interface TextCounts {
  words: number;
  characters: number;
}

export function countText(text: string): TextCounts {
  let words = 0;
  if (segmenter) {
    for (const s of segmenter.segment(text)) if (s.isWordLike) words++;
  } else {
    words = text.split(/\s+/).filter(Boolean).length;
  }
  let characters = 0;
  for (const ch of text) if (!/\s/.test(ch)) characters++;
  return { words, characters };
}
