import { afterEach, describe, expect, test } from "vitest";
import { richEditor, type TestEditor } from "../../interactions/test/richEditor";
import { closeMathEditor, useMathEditorStore, type MathCommitSide } from "../../links/mathEditorStore";
import { formulaError } from "./openMathEditorFor";

let ed: TestEditor | null = null;
afterEach(async () => {
  closeMathEditor();
  await ed?.destroy();
  ed = null;
});

const press = (el: Element) =>
  el.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0 }));

describe("inline math in the rich editor opens the formula pop-up", () => {
  test.each<[string, string, MathCommitSide, string, "before" | "after" | "kept"]>([
    ["a new formula, caret after", "x^3", "after", "Energy $x^3$ here.\n", "after"],
    ["the same formula, caret before", "x^2", "before", "Energy $x^2$ here.\n", "before"],
    ["scrolled away: the text is kept, the caret not moved", "y", "away", "Energy $y$ here.\n", "kept"],
  ])("%s", async (_, text, side, markdown, caret) => {
    ed = await richEditor("Energy $x^2$ here.\n");
    const view = ed.view;
    const span = view.dom.querySelector('[data-math-inline="true"]')!;
    let nodeAt = -1;
    view.state.doc.descendants((n, pos) => {
      if (n.type.name === "math_inline") nodeAt = pos;
    });
    const before = view.state.selection.from;
    press(span);
    const s = useMathEditorStore.getState();
    expect(s.open).toBe(true);
    expect(s.value).toBe("x^2");
    expect(span.classList.contains("lirn-math--editing")).toBe(true);
    s.commit!(text, side);
    expect(ed.markdown()).toBe(markdown);
    expect(span.classList.contains("lirn-math--editing")).toBe(false);
    const want = caret === "before" ? nodeAt : caret === "after" ? nodeAt + 1 : before;
    expect(view.state.selection.from).toBe(want);
  });

  test("the preview reports a formula's error and nothing for a good one", async () => {
    await expect(formulaError("\\frac{")).resolves.toMatch(/\S/);
    await expect(formulaError("E=mc^2")).resolves.toBeNull();
  });
});
