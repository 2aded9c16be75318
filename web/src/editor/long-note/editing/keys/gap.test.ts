import { EditorSelection, type EditorState, type TransactionSpec } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { show, stateOf } from "../test/caret";
import { objectSelection } from "./objects";
import {
  currentGap,
  deleteObject,
  gapMove,
  paragraphInGap,
  selectAcrossGap,
  selectedObject,
  stepFrom,
  type GapStep,
} from "./gap";

const TABLE = "| a | b |\n| - | - |\n| 1 | 2 |";
const MATH = "$$\nx\n$$";
const IMG = "![i](x.png)";

function apply(state: EditorState, spec: TransactionSpec): string {
  return show(state.update(spec).state);
}

function describeStep(state: EditorState, step: GapStep | null): string {
  if (!step) return "(none)";
  if ("stay" in step) return "stay";
  if ("open" in step)
    return `open ${step.open.kind} ${state.doc.sliceString(step.open.from, step.open.to).split("\n")[0]}`;
  const sel =
    "select" in step ? EditorSelection.single(step.select.from, step.select.to) : EditorSelection.cursor(step.caret);
  return show(state.update({ selection: sel }).state);
}

describe("gap caret", () => {
  it.each([
    ["before a first table", `‸${TABLE}\n\ntext`, "none|table"],
    ["between a rule and a table", `---\n\n‸${TABLE}`, "rule|table"],
    ["between two figures with two blank lines", `${MATH}\n\n\n‸${MATH}`, "figure|figure"],
    ["after a final figure", `${MATH}‸`, "figure|none"],
    ["between a table's end and a rule", `${TABLE}‸\n\n---`, "table|rule"],
    ["before a diagram fence at the start", "‸```mermaid\ngraph\n```", "none|figure"],
    ["between two images", `${IMG}\n\n‸${IMG}`, "image|image"],
    ["after an image, before a table", `${IMG}‸\n\n${TABLE}`, "image|table"],
    ["before a first image", `‸${IMG}\n\ntext`, "none|image"],
    ["after a final image", `text\n\n${IMG}‸`, "image|none"],
    ["after a final rule, at the document's end", "text\n\n---‸", "rule|none"],
  ])("%s", (_n, marked, expected) => {
    const gap = currentGap(stateOf(marked));
    expect(gap && `${gap.before?.kind ?? "none"}|${gap.after?.kind ?? "none"}`).toBe(expected);
  });

  it.each([
    ["after a paragraph", `text\n\n‸${TABLE}`],
    ["when three blank lines show one", `---\n\n\n\n‸${TABLE}`],
    ["at the start with two blank lines above", `\n\n‸${TABLE}`],
    ["inside a table", `| a‸ | b |\n| - | - |`],
    ["at the end of a rule with text below (the rule is selected instead)", "---‸\n\ntext"],
    ["before plain code", "‸```js\nx\n```"],
    ["before an image that follows a paragraph", `text\n\n‸${IMG}`],
    ["before an image with text after it", `‸${IMG} more`],
  ])("is not a gap %s", (_n, marked) => {
    expect(currentGap(stateOf(marked))).toBeNull();
  });

  it.each([
    ["Down from the start gap opens the table", `‸${TABLE}`, true, "open table | a | b |"],
    ["Up from the start gap stays", `‸${TABLE}`, false, "stay"],
    ["Up to a rule selects it", `---\n\n‸${MATH}`, false, `«---»\n\n${MATH}`],
    ["Up to a figure opens it", `${MATH}\n\n‸${TABLE}`, false, "open figure $$"],
    ["Down onto a rule from a gap selects it", `${TABLE}‸\n\n---`, true, `${TABLE}\n\n«---»`],
    ["Down past a final figure stays", `${MATH}‸`, true, "stay"],
    ["a selected rule goes Down to the gap before a table", `«---»\n\n${TABLE}`, true, `---\n\n‸${TABLE}`],
    ["a selected rule goes Up to the start gap", `«---»\n\n${TABLE}`, false, `‸---\n\n${TABLE}`],
    ["a selected final figure goes Down to the end gap", `text\n\n«${MATH}»`, true, `text\n\n${MATH}‸`],
    ["a selected final rule goes Down to the end gap", "text\n\n«---»", true, "text\n\n---‸"],
    ["a selected figure goes Up to the text above", `text\n\n«${MATH}»`, false, `text‸\n\n${MATH}`],
    ["a selected table goes Down to the text below", `«${TABLE}»\n\nnext`, true, `${TABLE}\n\n‸next`],
    ["plain text is not for this layer", "te‸xt", true, "(none)"],
    ["Down from the start gap opens the image, selecting it", `‸${IMG}\n\ntext`, true, "open image ![i](x.png)"],
    ["a selected image goes Down to the gap before a table", `«${IMG}»\n\n${TABLE}`, true, `${IMG}\n\n‸${TABLE}`],
    ["a selected image goes Up to the text above", `text\n\n«${IMG}»\n\nmore`, false, `text‸\n\n${IMG}\n\nmore`],
    [
      "a selected image goes Down to the shown blank line, not a hidden one",
      `«${IMG}»\n\n\n\nmore`,
      true,
      `${IMG}\n\n‸\n\nmore`,
    ],
    ["a selected image goes Up to the shown blank line", `text\n\n\n\n«${IMG}»`, false, `text\n\n‸\n\n${IMG}`],
    [
      "a selected table goes Down over three blank lines to the shown one",
      `«${TABLE}»\n\n\n\nnext`,
      true,
      `${TABLE}\n\n‸\n\nnext`,
    ],
  ])("%s", (_n, marked, forward, expected) => {
    const state = stateOf(marked);
    expect(describeStep(state, stepFrom(state, forward))).toBe(expected);
  });

  it.each([
    ["between two objects", `---\n\n‸${TABLE}`, "x", `---\n\nx‸\n\n${TABLE}`],
    ["between adjacent objects", `${MATH}‸\n---`, "", `${MATH}\n\n‸\n\n---`],
    ["at the document start", `‸${MATH}`, "", `‸\n\n${MATH}`],
    ["typed at the document start", `‸---\n\nb`, "Hi", `Hi‸\n\n---\n\nb`],
    ["at the document end", `${MATH}‸`, "", `${MATH}\n\n‸`],
    ["typed after a final rule", "a\n\n---‸", "Z", "a\n\n---\n\nZ‸"],
    ["between two images", `${IMG}\n\n‸${IMG}`, "x", `${IMG}\n\nx‸\n\n${IMG}`],
    [
      "in a quote",
      `> ---\n>\n> ‸${MATH.replace(/\n/g, "\n> ")}`,
      "y",
      `> ---\n>\n> y‸\n>\n> ${MATH.replace(/\n/g, "\n> ")}`,
    ],
  ])("a paragraph in the gap %s", (_n, marked, text, expected) => {
    const state = stateOf(marked);
    expect(apply(state, paragraphInGap(state, currentGap(state)!, text, "input"))).toBe(expected);
  });

  it.each([
    ["Backspace selects the object before", `---\n\n‸${TABLE}`, false, `«---»\n\n${TABLE}`],
    ["Delete selects the object after", `---\n\n‸${TABLE}`, true, `---\n\n«${TABLE}»`],
    ["Backspace at the start does nothing", `‸${MATH}`, false, "(swallowed)"],
  ])("%s", (_n, marked, forward, expected) => {
    const state = stateOf(marked);
    const spec = selectAcrossGap(state, forward);
    expect(spec === true ? "(swallowed)" : spec ? apply(state, spec) : "(none)").toBe(expected);
  });

  it.each([
    ["a table between paragraphs", `a\n\n«${TABLE}»\n\nb`, "a\n\n‸b"],
    ["a figure at the start", `«${MATH}»\n\nb`, "‸b"],
    ["a figure at the end", `a\n\n«${MATH}»`, "a‸"],
    ["an image between paragraphs", `a\n\n«${IMG}»\n\nb`, "a\n\n‸b"],
  ])("deleting %s keeps single spacing", (_n, marked, expected) => {
    const state = stateOf(marked);
    expect(apply(state, deleteObject(state, selectedObject(state)!, "delete.backward"))).toBe(expected);
  });

  it("a gap move onto a rule's start is left alone by the rule filter", () => {
    const state = stateOf(`«---»\n\n${TABLE}`, objectSelection);
    const plain = state.update({ selection: EditorSelection.cursor(0), userEvent: "select" }).state;
    expect(show(plain)).toBe(`«---»\n\n${TABLE}`);
    const gap = state.update({
      selection: EditorSelection.cursor(0),
      userEvent: "select",
      annotations: gapMove.of(true),
    }).state;
    expect(currentGap(gap)).not.toBeNull();
  });
});
