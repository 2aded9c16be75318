import { EditorSelection, EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { show, stateOf } from "../test/caret";
import { structureFilter } from "./filters";

/** Applies a user edit (replace the marked selection with `insert`) through the filters. */
function edit(marked: string, insert: string, userEvent: string): string {
  const state = stateOf(marked, structureFilter);
  const { from, to } = state.selection.main;
  const tr = state.update({
    changes: { from, to, insert },
    selection: EditorSelection.cursor(from + insert.length),
    userEvent,
  });
  return show(tr.state);
}

describe("structure filters", () => {
  it.each([
    [
      "joining a sentence with an item numbered 3 keeps the list apart, from 1",
      "Sentence.«\n»\n3. a\n4. b",
      "",
      "delete.forward",
      "Sentence.‸\n\n1. a\n2. b",
    ],
    [
      "deleting the closing fence with the line above keeps the block closed",
      "```\ncode«\nmore\n```»\n\nafter",
      "",
      "delete.selection",
      "```\ncode‸\n```\n\nafter",
    ],
    [
      "a deletion that also takes the blank line after the fence puts both back",
      "```\ncode«\nmore\n```\n\n»after",
      "",
      "delete.selection",
      "```\ncode‸\n```\n\nafter",
    ],
    [
      "a deletion into the next paragraph keeps it below the fence",
      "```\ncode«\n```\n\naf»ter",
      "",
      "delete.selection",
      "```\ncode‸\n```\nter",
    ],
    [
      "deleting the opening fence removes the orphaned closing fence",
      "a\n«\n```»\ncode\n```\n\nb",
      "",
      "delete.selection",
      "a\n‸\ncode\n\nb",
    ],
    ["deleting an escaped character takes its backslash", "a \\*«b»", "", "delete.backward", "a \\*‸"],
    ["deleting the character of an escape takes the backslash", "a \\«*»b", "", "delete.backward", "a ‸b"],
    ["a delete that makes a Setext underline escapes it", "para\n--«x»", "", "delete.backward", "para\n\\--‸"],
    ["typing on a lone blank line under a heading pads it", "# H\n‸\npara", "x", "input.type", "# H\n\nx‸\n\npara"],
    // The structure was there before the edit: nothing to keep.
    ["typing above a line that only looks like item 14", "a‸\n14.  b", "x", "input.type", "ax‸\n14.  b"],
    ["deleting in a Setext heading keeps its underline", "Foo«o»\n---", "", "delete.backward", "Foo‸\n---"],
  ])("%s", (_n, input, insert, event, expected) => {
    expect(edit(input, insert, event)).toBe(expected);
  });

  it.each([
    ["under a table", "| a |\n| - |\n‸", "x", "| a |\n| - |\n\nx‸"],
    ["above a dash line", "‸\n--", "x", "x‸\n\n--"],
    ["above an item numbered 3", "‸\n3. c", "x", "x‸\n\n3. c"],
  ])("typing on an empty line %s keeps the neighbour", (_n, input, insert, expected) => {
    expect(edit(input, insert, "input.type")).toBe(expected);
  });

  it("leaves plain typing alone", () => {
    expect(edit("ab‸", "c", "input.type")).toBe("abc‸");
  });

  it("is not applied to a state without it", () => {
    const s = EditorState.create({ doc: "x" });
    expect(s.update({ changes: { from: 1, insert: "y" } }).state.doc.toString()).toBe("xy");
  });
});
