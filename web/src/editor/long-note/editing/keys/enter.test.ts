import { describe, expect, it } from "vitest";
import { run } from "../test/caret";
import { exitContainer, insertNewlineLongNote, insertSoftBreak } from "./enter";

describe("Enter", () => {
  it.each([
    ["empty nested bullet outdents", "- a\n  - b\n    - ‸", "- a\n  - b\n  - ‸"],
    ["empty top-level bullet ends the list", "- a\n- ‸", "- a\n\n‸"],
    ["empty top-level item between items renumbers the rest", "1. a\n2. ‸\n3. c", "1. a\n\n‸\n\n1. c"],
    ["split a bullet", "- ab‸cd", "- ab\n- ‸cd"],
    ["split an ordered item and renumber", "1. ab‸cd\n2. x", "1. ab\n2. ‸cd\n3. x"],
    ["checked task with text after the caret", "- [x] ab‸cd", "- [x] ab\n- [x] ‸cd"],
    ["checked task at its end", "- [x] abcd‸", "- [x] abcd\n- [ ] ‸"],
    ["middle of an h2", "## Head‸ing", "## Head\n\n## ‸ing"],
    ["end of a heading", "## Heading‸", "## Heading\n\n‸"],
    ["start of a heading adds a paragraph above", "## ‸Heading", "\n\n## ‸Heading"],
    ["paragraph split", "one ‸two", "one \n\n‸two"],
    ["bold word split keeps both halves bold", "a **bo‸ld** b", "a **bo**\n\n**‸ld** b"],
    ["code block line end keeps the quote prefix", "> ```\n> co‸de\n> ```", "> ```\n> co\n> ‸de\n> ```"],
    ["quote split with a blank quote line", "> ab‸cd", "> ab\n>\n> ‸cd"],
    ["empty quote line leaves the quote", "> ab\n>\n> ‸", "> ab\n\n‸"],
    ["start of a continuation line", "one\n‸two", "one\n\n‸two"],
    ["blank line outside blocks", "a\n\n‸\n\nb", "a\n\n\n\n‸\n\nb"],
    ["spaces under a finished item end the list", "1. a\n\n   ‸\n3. b", "1. a\n\n‸\n1. b"],
  ])("%s", (_name, input, expected) => {
    expect(run(insertNewlineLongNote, input)).toBe(expected);
  });

  it("deletes a selection first and edits in one transaction", () => {
    expect(run(insertNewlineLongNote, "- a«bc»d")).toBe("- a\n- ‸d");
  });

  it("does nothing on a rule line", () => {
    expect(run(insertNewlineLongNote, "a\n\n---‸\n\nb")).toBe("a\n\n---‸\n\nb");
  });
});

describe("Shift-Enter and Mod-Enter", () => {
  it.each([
    ["soft break in a paragraph", "one ‸two", "one \n‸two"],
    ["soft break keeps the quote prefix", "> one ‸two", "> one \n>\n> ‸two"],
    ["new paragraph inside a list item", "- one‸", "- one\n\n  ‸"],
  ])("Shift-Enter: %s", (_n, input, expected) => {
    expect(run(insertSoftBreak, input)).toBe(expected);
  });

  it.each([
    ["after the list", "- a‸\n- b\n\nnext", "- a\n- b\n\n‸\n\nnext"],
    ["after a quote", "> a‸\n> b", "> a\n> b\n\n‸"],
  ])("Mod-Enter: %s", (_n, input, expected) => {
    expect(run(exitContainer, input)).toBe(expected);
  });
});
