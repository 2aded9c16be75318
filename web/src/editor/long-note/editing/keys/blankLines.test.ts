import { EditorSelection } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { show, stateOf } from "../test/caret";
import { blankLineStep } from "./blankLines";

describe("blank-line Up and Down", () => {
  it.each([
    ["Down skips one hidden blank line", "a‸b\n\ncd", true, "ab\n\nc‸d"],
    ["Down skips two hidden blank lines", "a‸\n\n\nb", true, "a\n\n\nb‸"],
    ["Down steps onto the shown line of three", "a‸\n\n\n\nb", true, "a\n\n‸\n\nb"],
    ["Down from the shown line skips the rest", "a\n\n‸\n\nb", true, "a\n\n\n\n‸b"],
    ["Up from text to the shown line", "a\n\n\n\nb‸", false, "a\n\n‸\n\nb"],
    ["Up from the shown line goes to the text above", "abc\n\n‸\n\nb", false, "‸abc\n\n\n\nb"],
    ["Up skips a hidden run and keeps the column", "abc\n\nde‸", false, "ab‸c\n\nde"],
    ["five blank lines show two", "a\n\n‸\n\n\n\nb", true, "a\n\n\n\n‸\n\nb"],
    ["at the start, Down from a hidden line goes to the text", "‸\nb", true, "\n‸b"],
    ["at the start, two blank lines show the first", "‸\n\nb", true, "\n\n‸b"],
    ["at the end, Down goes to the shown last line", "a‸\n\n", true, "a\n\n‸"],
    ["quote blank lines count as blank", "> a‸\n>\n> b", true, "> a\n>\n> b‸"],
    ["Down over a hidden line selects the image below", "a‸b\n\n![i](x.png)\n\nc", true, "ab\n\n«![i](x.png)»\n\nc"],
    ["Up over two hidden lines selects the image above", "![i](x.png)\n\n\nc‸d", false, "«![i](x.png)»\n\n\ncd"],
    ["Down from a heading onto the image right under it", "# H‸\n![i](x.png)", true, "# H\n«![i](x.png)»"],
    ["Down steps onto the shown line before an image first", "a‸\n\n\n\n![i](x.png)", true, "a\n\n‸\n\n![i](x.png)"],
    ["Down from that shown line selects the image", "a\n\n‸\n\n![i](x.png)", true, "a\n\n\n\n«![i](x.png)»"],
    ["an image with text after it is text", "a‸\n\n![i](x.png) and more", true, "a\n\n!‸[i](x.png) and more"],
  ])("%s", (_n, marked, down, expected) => {
    const state = stateOf(marked);
    const to = blankLineStep(state, state.selection.main.head, down);
    expect(to === null ? "(none)" : show(state.update({ selection: EditorSelection.create([to]) }).state)).toBe(
      expected,
    );
  });

  it.each([
    ["no blank line next to the caret", "a‸\nb", true],
    ["the first line going Up", "a‸\n\nb", false],
    ["a table beyond the run", "a‸\n\n| x |\n| - |", true],
  ])("leaves %s to the standard keys", (_n, marked, down) => {
    const state = stateOf(marked);
    expect(blankLineStep(state, state.selection.main.head, down)).toBeNull();
  });
});
