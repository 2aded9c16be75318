import { describe, expect, it } from "vitest";
import { stateOf } from "../test/caret";
import { switchPastedListMarkers } from "./listMarkers";

function paste(marked: string, markdown: string): string {
  const state = stateOf(marked);
  const { from, to } = state.selection.main;
  return switchPastedListMarkers(state, from, to, markdown);
}

describe("pasted list markers", () => {
  it.each([
    ["a dash list under a dash list takes asterisks", "- a\n\n‸", "- b\n- c", "* b\n* c"],
    ["an asterisk list under one takes dashes", "* a\n\n‸", "* b\n  more\n* c", "- b\n  more\n- c"],
    ["a plus list takes dashes", "+ a\n‸", "+ b", "- b"],
    ["an ordered list under one with full stops takes parentheses", "1. a\n\n‸", "1. b\n2. c", "1) b\n2) c"],
    ["parentheses become full stops", "1) a\n\n‸", "3) b", "3. b"],
    ["a list of the other marker is kept", "- a\n\n‸", "* b", "* b"],
    ["a list of the other kind is kept", "- a\n\n‸", "1. b", "1. b"],
    ["nested items keep their markers", "- a\n\n‸", "- b\n  - c", "* b\n  - c"],
    ["a trailing list above a list below switches", "‸\n\n- z", "text\n\n- b", "text\n\n* b"],
    ["a list after the paragraph does not switch for the list above", "- a\n\n‸", "text\n\n- b", "text\n\n- b"],
    ["no list beside the insertion point", "para\n\n‸", "- b", "- b"],
    ["inside a list item nothing switches", "- a‸", "- b", "- b"],
    ["a continuation line of the item above still counts", "- a\n  more\n\n‸", "- b", "* b"],
  ])("%s", (_n, doc, markdown, expected) => {
    expect(paste(doc, markdown)).toBe(expected);
  });
});
