import { describe, expect, it } from "vitest";
import { run } from "../test/caret";
import { backspaceLongNote, deleteForwardLongNote } from "./deletes";

describe("Backspace", () => {
  it.each([
    ["outdents a nested item", "- a\n  - ‸b", "- a\n- ‸b"],
    ["turns a top-level item into a paragraph apart from the list", "- a\n- ‸b", "- a\n\n‸b"],
    ["renumbers the items after the paragraph", "1. a\n2. ‸b\n3. c", "1. a\n\n‸b\n\n1. c"],
    ["removes heading marks", "## ‸Head", "‸Head"],
    ["removes a soft break", "one\n‸two", "one‸two"],
    ["joins with the paragraph above", "one\n\n‸two", "one‸two"],
    ["removes a visible blank line above a block", "one\n\n\n\n‸two", "one\n\n‸two"],
    ["leaves a quote at its first line", "> ‸one\n> two", "‸one\ntwo"],
    ["moves into the code block above", "```\ncode\n```\n\n‸next", "```\ncode‸\n```\n\nnext"],
    ["removes an all-blank code block", "a\n\n```\n‸\n```", "a\n\n‸"],
    ["blank run of three shrinks to one", "a\n\n\n‸\n\nb", "a‸\n\n\nb"],
    ["blank line at the document start", "‸\nabc", "‸abc"],
    ["inside text leaves it to the default", "ab‸c", "(declined)"],
  ])("%s", (_n, input, expected) => {
    expect(run(backspaceLongNote, input)).toBe(expected);
  });

  it("selects a rule first, then deletes it", () => {
    const first = run(backspaceLongNote, "para\n\n---\n\n‸next");
    expect(first).toBe("para\n\n«---»\n\nnext");
    expect(run(backspaceLongNote, first)).toBe("para\n\n‸next");
  });
});

describe("Delete", () => {
  it.each([
    ["joins the next paragraph", "one‸\n\ntwo", "one‸two"],
    ["joins the next heading's text", "one‸\n\n# two", "one‸two"],
    ["collapses a blank run to one blank line", "a\n\n‸\n\n\nb", "a\n\n‸b"],
    ["empty item joins the next paragraph", "- ‸\n\ntext", "- ‸text"],
    ["selects a rule below", "a‸\n\n---", "a\n\n«---»"],
    ["pulls code lines into the paragraph", "a‸\n```\nx\ny\n```", "a‸ x y"],
    ["inside text leaves it to the default", "a‸bc", "(declined)"],
  ])("%s", (_n, input, expected) => {
    expect(run(deleteForwardLongNote, input)).toBe(expected);
  });
});
