import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { runOn, show, stateOf } from "../test/caret";
import { deleteMarkedBackward, markExitRight, toggleMark, typeWithMarks } from "./marks";
import { pendingMarks } from "./pendingMarks";

/** Types text one character at a time, through the engine when it applies. */
function type(state: EditorState, text: string): EditorState {
  for (const ch of text) {
    const pos = state.selection.main.head;
    const spec = typeWithMarks(state, pos, ch) ?? {
      changes: { from: pos, insert: ch },
      selection: { anchor: pos + 1 },
      userEvent: "input.type",
    };
    state = state.update(spec).state;
  }
  return state;
}

const withMarks = (s: string) => stateOf(s, pendingMarks);

describe("inline marks over a selection", () => {
  it.each([
    ["bold a word", "bold", "a «word» b", "a **«word»** b"],
    ["unbold part of a bold run", "bold", "**a «b» c**", "**a** «b» **c**"],
    ["italic keeps spaces outside", "italic", "x« word »y", "x« *word* »y"],
    ["code around a backtick grows the fence", "code", "«a`b»", "``«a`b»``"],
    ["removing code escapes an asterisk", "code", "«`a*b`»", "«a\\*b»"],
    ["strike across bold nests", "strike", "«a **b**»", "~~«a **b»**~~"],
    ["a link stays an atom", "bold", "«see [x](http://e.org)»", "**«see** [x](http://e.org)»"],
  ])("%s", (_n, kind, input, expected) => {
    const r = runOn(toggleMark(kind as "bold"), withMarks(input));
    expect(r.out).toBe(expected);
    expect(r.transactions[0]?.isUserEvent("input.format")).toBe(true);
  });
});

describe("pending marks", () => {
  it("bold toggled on, then a word and a space, keeps the space outside", () => {
    let s = runOn(toggleMark("bold"), withMarks("a ‸")).transactions[0]!.state;
    s = type(s, "word ");
    expect(show(s)).toBe("a **word** ‸");
    s = type(s, "more");
    expect(show(s)).toBe("a **word more‸**");
  });

  it.each([
    ["an empty note", "‸", "**word** ‸"],
    ["a blank line under a paragraph", "a\n\n‸", "a\n\n**word** ‸"],
  ])("bold toggled on in %s starts a bold paragraph", (_n, start, expected) => {
    const s = runOn(toggleMark("bold"), withMarks(start)).transactions[0]!.state;
    expect(show(type(s, "word "))).toBe(expected);
  });

  it("toggling off inside a run types plain text", () => {
    let s = runOn(toggleMark("bold"), withMarks("**ab‸**")).transactions[0]!.state;
    s = type(s, "c");
    expect(show(s)).toBe("**ab**c‸");
  });

  it("deleting the only character of a bold run and typing again stays bold", () => {
    let s = runOn(deleteMarkedBackward, withMarks("a **b‸** c")).transactions[0]!.state;
    expect(show(s)).toBe("a ‸ c");
    s = type(s, "x");
    expect(show(s)).toBe("a **x‸** c");
  });

  it("Right at the end of a bold line makes the next text plain", () => {
    let s = runOn(markExitRight, withMarks("**ab‸**")).transactions[0]!.state;
    s = type(s, "c");
    expect(show(s)).toBe("**ab**c‸");
  });
});
