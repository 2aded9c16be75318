import { EditorSelection, EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { show, stateOf } from "../test/caret";
import { STRUCTURE_RULES, structureFilter, structureRuleFor, type StructureRuleName } from "./filters";

/**
 * Applies a user edit (replace the marked selection with `insert`) through the
 * filter, and names the rule that kept something (null for none).
 */
function edit(marked: string, insert: string, userEvent: string): { out: string; rule: StructureRuleName | null } {
  const spec = (state: EditorState) => {
    const { from, to } = state.selection.main;
    return { changes: { from, to, insert }, selection: EditorSelection.cursor(from + insert.length), userEvent };
  };
  const filtered = stateOf(marked, structureFilter);
  const bare = stateOf(marked);
  return {
    out: show(filtered.update(spec(filtered)).state),
    rule: structureRuleFor(bare.update(spec(bare)))?.name ?? null,
  };
}

type Case = [name: string, input: string, insert: string, event: string, expected: string];

// Each rule's own cases: where it keeps the structure, and where it must not.
const CASES: Record<StructureRuleName, { keeps: Case[]; leaves: Case[] }> = {
  fenceProtection: {
    keeps: [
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
    ],
    leaves: [["deleting inside the code", "```\nco«d»e\n```", "", "delete.backward", "```\nco‸e\n```"]],
  },
  wholeEscape: {
    keeps: [["deleting the character of an escape takes the backslash", "a \\«*»b", "", "delete.backward", "a ‸b"]],
    leaves: [
      ["deleting the character after an escape keeps the escape", "a \\*«b»", "", "delete.backward", "a \\*‸"],
      ["a backslash before a letter is no escape", "a \\«b»c", "", "delete.backward", "a \\‸c"],
    ],
  },
  blankLinePadding: {
    keeps: [
      ["typing on a lone blank line under a heading pads it", "# H\n‸\npara", "x", "input.type", "# H\n\nx‸\n\npara"],
    ],
    leaves: [["a paste there is not typing", "# H\n‸\npara", "x", "input.paste", "# H\nx‸\npara"]],
  },
  neighbourGuard: {
    keeps: [
      ["typing on an empty line under a table", "| a |\n| - |\n‸", "x", "input.type", "| a |\n| - |\n\nx‸"],
      ["typing on an empty line above a dash line", "‸\n--", "x", "input.type", "x‸\n\n--"],
      ["typing on an empty line above an item numbered 3", "‸\n3. c", "x", "input.type", "x‸\n\n3. c"],
    ],
    leaves: [["typing on an empty line above an item numbered 1", "‸\n1. c", "x", "input.type", "x‸\n1. c"]],
  },
  orderedJoin: {
    keeps: [
      [
        "joining a sentence with an item numbered 3 keeps the list apart, from 1",
        "Sentence.«\n»\n3. a\n4. b",
        "",
        "delete.forward",
        "Sentence.‸\n\n1. a\n2. b",
      ],
    ],
    leaves: [
      // The structure was there before the edit: nothing to keep.
      ["typing above a line that only looks like item 14", "a‸\n14.  b", "x", "input.type", "ax‸\n14.  b"],
    ],
  },
  setextEscape: {
    keeps: [["a delete that makes a Setext underline escapes it", "para\n--«x»", "", "delete.backward", "para\n\\--‸"]],
    leaves: [["deleting in a Setext heading keeps its underline", "Foo«o»\n---", "", "delete.backward", "Foo‸\n---"]],
  },
};

describe("structure filter", () => {
  it("has cases for every rule in its table", () => {
    expect(Object.keys(CASES).sort()).toEqual(STRUCTURE_RULES.map((r) => r.name).sort());
  });

  describe.each(STRUCTURE_RULES.map((r) => r.name))("%s", (name) => {
    it.each(CASES[name].keeps)("%s", (_n, input, insert, event, expected) => {
      expect(edit(input, insert, event)).toEqual({ out: expected, rule: name });
    });
    it.each(CASES[name].leaves)("not: %s", (_n, input, insert, event, expected) => {
      expect(edit(input, insert, event)).toEqual({ out: expected, rule: null });
    });
  });

  // Padding the blank line keeps the item below apart as well; the guard
  // that would add only its own line break comes later and is not applied.
  it("applies only the first rule that keeps something", () => {
    expect(edit("# H\n‸\n3. c", "x", "input.type")).toEqual({ out: "# H\n\nx‸\n\n3. c", rule: "blankLinePadding" });
  });

  it("leaves plain typing and edits of several carets alone", () => {
    expect(edit("ab‸", "c", "input.type")).toEqual({ out: "abc‸", rule: null });
    const several = EditorState.create({
      doc: "a \\*b\nc",
      selection: EditorSelection.create([EditorSelection.cursor(5), EditorSelection.cursor(7)]),
      extensions: [EditorState.allowMultipleSelections.of(true), structureFilter],
    });
    // Alone, this delete would take the escape's backslash too.
    const tr = several.update({ changes: { from: 3, to: 4 }, userEvent: "delete.backward" });
    expect(tr.state.doc.toString()).toBe("a \\b\nc");
  });

  it("is not applied to a state without it", () => {
    const s = EditorState.create({ doc: "x" });
    expect(s.update({ changes: { from: 1, insert: "y" } }).state.doc.toString()).toBe("xy");
  });
});
