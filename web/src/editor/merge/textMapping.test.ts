import { ChangeSet, Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { fineChanges } from "./textMapping";

// Applies the changes and maps the caret `|` of `a` through them.
function run(marked: string, b: string): string {
  const caret = marked.indexOf("|");
  const a = marked.replace("|", "");
  const set = ChangeSet.of(fineChanges(a, b), a.length);
  expect(set.apply(Text.of(a.split("\n"))).toString()).toBe(b);
  const at = set.mapPos(caret, -1);
  return b.slice(0, at) + "|" + b.slice(at);
}

describe("fine changes between two versions", () => {
  it.each([
    ["a shorter first sentence", "Old first. Mine|\n\nNext.", "New. Mine\n\nNext.", "New. Mine|\n\nNext."],
    ["changes above and below the caret", "one\ntwo|\nthree", "ONE\ntwo\nTHREE", "ONE\ntwo|\nTHREE"],
    ["changes on both sides within the caret's line", "a b| c", "A b C", "A b| C"],
    ["lines added above, the last line without a line end", "x\ny|", "new\nlines\nx\ny", "new\nlines\nx\ny|"],
    ["a deleted line before the caret", "gone\nkeep|", "keep", "keep|"],
    ["an insertion at the caret keeps the caret before it", "ab|", "abXY", "ab|XY"],
    ["a line put before a leading blank line", "\nx|", "top\n\nx", "top\n\nx|"],
  ])("%s", (_n, marked, b, expected) => {
    expect(run(marked, b)).toBe(expected);
  });

  it("is nothing for equal texts", () => {
    expect(fineChanges("same", "same")).toEqual([]);
  });
});
