import { EditorSelection, EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { run, show, stateOf } from "../test/caret";
import { enterAfterRule, objectSelection, ruleClickTarget } from "./objects";

function move(marked: string, to: number): string {
  const state = stateOf(marked, objectSelection);
  return show(state.update({ selection: EditorSelection.cursor(to), userEvent: "select" }).state);
}

describe("objects", () => {
  it.each([
    ["a caret landing on a rule selects it", "a‸\n\n---\n\nb", 4, "a\n\n«---»\n\nb"],
    ["down onto an opening fence goes to the first body line", "a‸\n```\ncode\n```", 2, "a\n```\n‸code\n```"],
    ["up onto an opening fence goes to the line above", "a\n```\nco‸de\n```", 3, "a‸\n```\ncode\n```"],
    ["up onto a closing fence goes to the last body line", "```\ncode\n```\nb‸", 11, "```\ncode‸\n```\nb"],
    ["down onto a closing fence goes below", "```\nco‸de\n```\nb", 11, "```\ncode\n```\n‸b"],
  ])("%s", (_n, input, to, expected) => {
    expect(move(input, to)).toBe(expected);
  });

  it("Enter on a selected rule adds a paragraph after it", () => {
    expect(run(enterAfterRule, "a\n\n«---»\n\nb")).toBe("a\n\n---\n\n‸\n\nb");
  });

  it.each([
    ["a click near the rule's bottom selects it", "a\n\n---\n\nb", 3, 10, "a\n\n«---»\n\nb"],
    ["a click high on the rule line goes to the paragraph above", "a\n\n---\n\nb", 3, 30, "a‸\n\n---\n\nb"],
    ["above a heading it goes to the heading's end", "# Head\n\n---", 8, 30, "# Head‸\n\n---"],
    ["with code above the rule is selected", "```\nx\n```\n\n---", 12, 30, "```\nx\n```\n\n«---»"],
  ])("%s", (_n, doc, pos, aboveBottom, expected) => {
    const state = EditorState.create({ doc });
    const sel = ruleClickTarget(state, pos, aboveBottom);
    expect(show(state.update({ selection: sel! }).state)).toBe(expected);
  });
});
