// Word and character counts of a stretch of editor text, by the same rule as
// the full count of a note, so typing deltas agree with the recount.
import { countPlainText } from "./inspector/wordCount";

export interface TextCounts {
  words: number;
  characters: number;
}

export const countText = (text: string): TextCounts => countPlainText(text);
