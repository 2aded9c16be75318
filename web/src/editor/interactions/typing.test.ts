import { afterEach, describe, expect, test } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import { caretAt, press, richEditor, type, type TestEditor } from "./test/richEditor";
import { collapseCodeEdgeSelection, coversCode } from "./typingOverCode";

let ed: TestEditor | null = null;
afterEach(async () => {
  await ed?.destroy();
  ed = null;
});

function select(e: TestEditor, from: number, to: number) {
  e.view.dispatch(e.view.state.tr.setSelection(TextSelection.create(e.view.state.doc, from, to)));
}

describe("input rules", () => {
  test.each([
    ["a link typed at the end of text", "[site](https://x.y)", "[site](https://x.y)\n"],
    ["task in a plain paragraph", "[ ] todo", "- [ ] todo\n"],
    ["checked task, capital X", "[X] done", "- [x] done\n"],
    ["empty brackets make a task", "[] todo", "- [ ] todo\n"],
    ["> quotes the block", "> said", "> said\n"],
  ])("%s", async (_n, typed, want) => {
    ed = await richEditor("x\n");
    select(ed, 1, 2);
    type(ed.view, typed);
    expect(ed.markdown()).toBe(want);
  });

  test("[x] at the start of a plain list item makes it a checked task", async () => {
    ed = await richEditor("- item\n");
    caretAt(ed.view, "item", "before");
    type(ed.view, "[x] ");
    expect(ed.markdown()).toBe("- [x] item\n");
  });
});

describe("numbering across an interruption", () => {
  test("splitting an ordered list with one paragraph keeps counting", async () => {
    ed = await richEditor("1. one\n2. two\n3. three\n4. four\n");
    caretAt(ed.view, "two");
    // Enter in an empty item lifts it out of the list: the list splits around it.
    press(ed.view, "Enter");
    press(ed.view, "Enter");
    type(ed.view, "between");
    expect(ed.markdown()).toBe("1. one\n2. two\n\nbetween\n\n3. three\n4. four\n");
  });
});

describe("divider spacing", () => {
  test("--- typed in a paragraph leaves the caret in an empty paragraph after the rule", async () => {
    ed = await richEditor("above\n\nbelow\n");
    caretAt(ed.view, "above");
    press(ed.view, "Enter");
    type(ed.view, "---");
    type(ed.view, "typed");
    expect(ed.markdown()).toBe("above\n\n---\n\ntyped\n\nbelow\n");
  });
});

describe("typing over code", () => {
  test("a selection of a code block's whole content is replaced as text", async () => {
    ed = await richEditor("```js\nlet a = 1;\n```\n");
    const start = 1;
    const end = 1 + "let a = 1;".length;
    select(ed, start, end);
    expect(coversCode(ed.view.state)).toBe(true);
    type(ed.view, "x");
    expect(ed.markdown()).toBe("```js\nx\n```\n");
  });

  test("a selection from a paragraph into a code block keeps the code block", async () => {
    ed = await richEditor("para\n\n```\ncode\n```\n");
    const from = caretAt(ed.view, "ra", "before");
    const to = caretAt(ed.view, "co", "after");
    select(ed, from, to);
    expect(coversCode(ed.view.state)).toBe(true);
    type(ed.view, "Z");
    expect(ed.view.state.doc.textContent).toBe("paZde");
  });

  test("a double-click selection from a code block's end into the next block collapses", async () => {
    ed = await richEditor("```\ncode\n```\n\nnext\n");
    const from = caretAt(ed.view, "code");
    const to = caretAt(ed.view, "next", "before");
    select(ed, from, to);
    collapseCodeEdgeSelection(ed.view);
    expect(ed.view.state.selection.empty).toBe(true);
    expect(ed.view.state.selection.from).toBe(from);
  });
});
