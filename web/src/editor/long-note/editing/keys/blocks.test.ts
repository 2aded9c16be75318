import { describe, expect, it } from "vitest";
import { run } from "../test/caret";
import {
  insertCodeBlock,
  insertFigure,
  insertHorizontalRule,
  quoteBlock,
  setHeading,
  setParagraph,
  toggleQuote,
} from "./blocks";
import {
  indentListItem,
  makeTaskItem,
  outdentListItem,
  setBulletItem,
  toggleBulletList,
  toggleOrderedList,
} from "./lists";

describe("block commands", () => {
  it.each([
    ["heading on a paragraph", setHeading(2), "te‸xt", "## te‸xt"],
    ["heading replaces a level", setHeading(3), "# te‸xt", "### te‸xt"],
    ["heading keeps the quote prefix", setHeading(1), "> te‸xt", "> # te‸xt"],
    ["heading does nothing on a list item", setHeading(1), "- te‸xt", "- te‸xt"],
    ["paragraph drops the heading prefix", setParagraph, "## te‸xt", "te‸xt"],
    ["quote every line of the block", quoteBlock, "one\ntw‸o", "> one\n> tw‸o"],
    ["toolbar quote toggles off", toggleQuote, "> one\n> tw‸o", "one\ntw‸o"],
    ["code block on a blank line", insertCodeBlock, "a\n\n‸", "a\n\n```\n‸\n```"],
    ["code block wraps a heading without its marks", insertCodeBlock, "# ti‸tle", "```\nti‸tle\n```"],
    ["rule on a blank line", insertHorizontalRule, "a\n\n‸", "a\n\n---\n\n‸"],
    ["rule after the block", insertHorizontalRule, "a‸b\n\nc", "ab\n\n---\n\n‸\n\nc"],
    ["math block on a blank line", insertFigure("math"), "a\n\n‸", "a\n\n$$\n‸\n$$"],
    ["mermaid after a paragraph in a quote", insertFigure("mermaid"), "> a‸", "> a\n>\n> ```mermaid\n> ‸\n> ```"],
  ])("%s", (_n, cmd, input, expected) => {
    expect(run(cmd, input)).toBe(expected);
  });
});

describe("list structure", () => {
  it.each([
    ["indent under the previous sibling", indentListItem, "- a\n- b‸", "- a\n  - b‸"],
    ["indent with its continuation lines", indentListItem, "1. a\n2. b‸\n   more", "1. a\n   1. b‸\n      more"],
    ["indent renumbers the list it left", indentListItem, "1. a\n2. b‸\n3. c", "1. a\n   1. b‸\n2. c"],
    ["first item cannot indent", indentListItem, "- a‸\n- b", "- a‸\n- b"],
    ["outdent to the parent", outdentListItem, "- a\n  - b‸", "- a\n- b‸"],
    ["toggle bullet on a paragraph", toggleBulletList, "te‸xt", "- te‸xt"],
    ["toggle ordered switches the whole list", toggleOrderedList, "- a\n- b‸\n  more", "1. a\n2. b‸\n   more"],
    ["toggle same kind turns the item into a paragraph", toggleBulletList, "- a‸", "a‸"],
    ["toggle does nothing on a heading", toggleBulletList, "# a‸", "# a‸"],
    ["set bullet does nothing in a list", setBulletItem, "1. a‸", "1. a‸"],
    ["task from a paragraph", makeTaskItem, "do ‸it", "- [ ] do ‸it"],
  ])("%s", (_n, cmd, input, expected) => {
    expect(run(cmd, input)).toBe(expected);
  });
});
