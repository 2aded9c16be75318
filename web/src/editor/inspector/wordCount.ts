// Word and character counts of a note's plain text. The counting worker and
// the page's own fallback share this rule.
export interface DocumentStats {
  words: number;
  characters: number;
}

function notePlainText(markdown: string): string {
  let text = markdown.replace(/\r\n?/g, "\n").replace(/^---\n[\s\S]*?\n---\n?/, "");
  text = text.replace(/^```[^\n]*\n([\s\S]*?)^```[^\n]*$/gm, "$1");
  text = text
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\[\[([^\]|]*)\|([^\]]*)\]\]/g, "$2")
    .replace(/\[\[([^\]]*)\]\]/g, "$1")
    .replace(/`([^`]*)`/g, "$1");
  text = text
    .replace(/^#{1,6}[ \t]+/gm, "")
    .replace(/^([ \t>]*)[-*+][ \t]+/gm, "$1")
    .replace(/^([ \t>]*)\d+[.)][ \t]+/gm, "$1")
    .replace(/^[ \t]*(?:>[ \t]?)+/gm, "")
    .replace(/[*_~]+/g, "")
    .replace(/<[^>\n]+>/g, "")
    .replace(/[ \t]+\n/g, "\n");
  return text.trim();
}

const CJK = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/gu;
const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

// Made once: a segmenter is costly to build, and the typing counts ask for
// one on every key.
let segmenter: Intl.Segmenter | null | undefined;
// Printable ASCII and spaces: one grapheme per character (whitespace is
// collapsed before counting, so no CR LF pair is left).
const PLAIN_ASCII = /^[\x20-\x7e]*$/;

function graphemes(text: string): number {
  if (PLAIN_ASCII.test(text)) return text.length;
  if (segmenter === undefined) {
    const Segmenter = (Intl as { Segmenter?: typeof Intl.Segmenter }).Segmenter;
    segmenter = Segmenter ? new Segmenter(undefined, { granularity: "grapheme" }) : null;
  }
  if (!segmenter) return [...text].length;
  let n = 0;
  for (const _ of segmenter.segment(text)) n++;
  return n;
}

export function countDocument(markdown: string): DocumentStats {
  return countPlainText(notePlainText(markdown));
}

// Words and characters of text that has no Markdown left in it.
export function countPlainText(plain: string): DocumentStats {
  const text = plain.replace(/\s+/g, " ").trim();
  if (!text) return { words: 0, characters: 0 };
  let words = 0;
  for (const piece of text.split(" ")) {
    const cjk = piece.match(CJK)?.length ?? 0;
    words += cjk;
    if (LETTER_OR_DIGIT.test(piece.replace(CJK, ""))) words += 1;
  }
  return { words, characters: graphemes(text) };
}
