import { GapCursor } from "@milkdown/kit/prose/gapcursor";
import { NodeSelection, TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { undo } from "@milkdown/kit/prose/history";
import { afterEach, describe, expect, it, vi } from "vitest";
import { caretAt, press, richEditor, type, type TestEditor } from "../interactions/test/richEditor";
import { gapCaretTop, UNDO_GUARD_MS } from "./figureGap";

let ed: TestEditor | null = null;
afterEach(async () => {
  await ed?.destroy();
  ed = null;
});

const MATH = "$$\nx\n$$";
const SVG = "```svg\n<svg/>\n```";
const TABLE = "| a | b |\n| - | - |\n| c | d |";

function gapAt(view: EditorView, pos: number) {
  view.dispatch(view.state.tr.setSelection(new GapCursor(view.state.doc.resolve(pos))));
}

// Position before the n-th top-level block.
function before(view: EditorView, index: number): number {
  let pos = 0;
  for (let i = 0; i < index; i++) pos += view.state.doc.child(i).nodeSize;
  return pos;
}

function describeSel(view: EditorView): string {
  const sel = view.state.selection;
  if (sel instanceof NodeSelection) return `node ${sel.node.type.name}@${sel.from}`;
  if (sel instanceof GapCursor) return `gap@${sel.from}`;
  const $f = sel.$from;
  return `text ${JSON.stringify($f.parent.textContent)}:${$f.parentOffset}`;
}

type Setup = (view: EditorView) => void;
const caret =
  (text: string, where: "after" | "before" = "after"): Setup =>
  (view) => {
    caretAt(view, text, where);
  };
const gap =
  (index: number): Setup =>
  (view) =>
    gapAt(view, before(view, index));
const emptyParaAt =
  (index: number): Setup =>
  (view) =>
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, before(view, index) + 1)));

describe("Backspace and Delete next to figures", () => {
  const cases: [string, string, Setup, string[], string, string][] = [
    // name, markdown, setup, keys, selection after, saved text
    [
      "Backspace at a paragraph's start selects the figure before it",
      `Intro\n\n${MATH}\n\nAfter\n`,
      caret("After", "before"),
      ["Backspace"],
      "node math_block@7",
      `Intro\n\n${MATH}\n\nAfter\n`,
    ],
    [
      "a second Backspace deletes it and keeps the caret in the following text",
      `Intro\n\n${MATH}\n\nAfter\n`,
      caret("After", "before"),
      ["Backspace", "Backspace"],
      'text "After":0',
      "Intro\n\nAfter\n",
    ],
    [
      "Alt+Backspace acts as Backspace",
      `Intro\n\n${MATH}\n\nAfter\n`,
      caret("After", "before"),
      ["Alt-Backspace"],
      "node math_block@7",
      `Intro\n\n${MATH}\n\nAfter\n`,
    ],
    [
      "Ctrl+Backspace acts as Backspace",
      `Intro\n\n${SVG}\n\nAfter\n`,
      caret("After", "before"),
      ["Ctrl-Backspace"],
      "node svg_block@7",
      `Intro\n\n${SVG}\n\nAfter\n`,
    ],
    [
      "Delete at a paragraph's end selects the figure after it",
      `Intro\n\n${MATH}\n\nAfter\n`,
      caret("Intro"),
      ["Delete"],
      "node math_block@7",
      `Intro\n\n${MATH}\n\nAfter\n`,
    ],
    [
      "a second Delete deletes it, the caret goes into the following text",
      `Intro\n\n${MATH}\n\nAfter\n`,
      caret("Intro"),
      ["Delete", "Delete"],
      'text "After":0',
      "Intro\n\nAfter\n",
    ],
    [
      "Ctrl+Delete acts as Delete",
      `Intro\n\n${SVG}\n\nAfter\n`,
      caret("Intro"),
      ["Ctrl-Delete"],
      "node svg_block@7",
      `Intro\n\n${SVG}\n\nAfter\n`,
    ],
    [
      "from a heading's start the figure is not selected",
      `${MATH}\n\n# Head\n`,
      caret("Head", "before"),
      ["Backspace"],
      'text "Head":0',
      `${MATH}\n\nHead\n`,
    ],
    [
      "Backspace from a gap between two figures selects the one before",
      `${MATH}\n\n${SVG}\n\nEnd\n`,
      gap(1),
      ["Backspace"],
      "node math_block@0",
      `${MATH}\n\n${SVG}\n\nEnd\n`,
    ],
    [
      "Delete from a gap between two figures selects the one after",
      `${MATH}\n\n${SVG}\n\nEnd\n`,
      gap(1),
      ["Delete"],
      "node svg_block@1",
      `${MATH}\n\n${SVG}\n\nEnd\n`,
    ],
    [
      "deleting a figure between two figures leaves a gap cursor there",
      `${MATH}\n\n${SVG}\n\n${MATH}\n\nEnd\n`,
      gap(1),
      ["Delete", "Delete"],
      "gap@1",
      `${MATH}\n\n${MATH}\n\nEnd\n`,
    ],
    [
      "with no text or gap after it, the caret goes to the end of the text before",
      `Intro\n\n${MATH}\n\n${SVG}\n\nEnd\n`,
      caret("Intro"),
      ["Delete", "Delete"],
      'text "Intro":5',
      `Intro\n\n${SVG}\n\nEnd\n`,
    ],
    [
      "the caret skips images at the start of the following text",
      `Intro\n\n${MATH}\n\n![a](a.png)tail\n`,
      caret("Intro"),
      ["Delete", "Delete"],
      'text "tail":1',
      "Intro\n\n![a](a.png)tail\n",
    ],
    [
      "Backspace selects a rule from a paragraph",
      "Intro\n\n---\n\nAfter\n",
      caret("After", "before"),
      ["Backspace"],
      "node hr@7",
      "Intro\n\n---\n\nAfter\n",
    ],
    [
      "Delete selects a rule from a heading",
      "# Head\n\n---\n\nAfter\n",
      caret("Head"),
      ["Delete"],
      "node hr@6",
      "# Head\n\n---\n\nAfter\n",
    ],
    [
      "Backspace from a paragraph after a table goes to the end of its last cell",
      "| a | b |\n| - | - |\n| c | d |\n\nAfter\n",
      caret("After", "before"),
      ["Backspace"],
      'text "d":1',
      "| a | b |\n| - | - |\n| c | d |\n\nAfter\n",
    ],
  ];
  it.each(cases)("%s", async (_name, md, setup, keys, sel, saved) => {
    ed = await richEditor(md);
    setup(ed.view);
    for (const k of keys) {
      const [mod, key] = k.includes("-") ? k.split("-") : ["", k];
      press(ed.view, key!, { alt: mod === "Alt", ctrl: mod === "Ctrl" });
    }
    expect(describeSel(ed.view)).toBe(sel);
    expect(ed.markdown()).toBe(saved);
  });

  it("an empty paragraph the caret leaves backwards is removed", async () => {
    ed = await richEditor(`${MATH}\n\n\n\nAfter\n`);
    const view = ed.view;
    expect(view.state.doc.child(1).content.size).toBe(0);
    emptyParaAt(1)(view);
    press(view, "Backspace");
    expect(describeSel(view)).toBe("node math_block@0");
    expect(ed.markdown()).toBe(`${MATH}\n\nAfter\n`);
  });
});

describe("typing and Shift+Arrow at a gap cursor", () => {
  it("typing at a gap inserts a paragraph holding the text", async () => {
    ed = await richEditor(`${MATH}\n\n${SVG}\n`);
    gap(1)(ed.view);
    type(ed.view, "hi");
    expect(describeSel(ed.view)).toBe('text "hi":2');
    expect(ed.markdown()).toBe(`${MATH}\n\nhi\n\n${SVG}\n`);
  });

  it("typing over a figure selected by Backspace replaces it with a paragraph", async () => {
    ed = await richEditor(`Intro\n\n${MATH}\n\nAfter\n`);
    caretAt(ed.view, "After", "before");
    press(ed.view, "Backspace");
    type(ed.view, "y");
    expect(ed.markdown()).toBe("Intro\n\ny\n\nAfter\n");
  });

  it.each(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"])("Shift+%s does nothing at a gap", async (key) => {
    ed = await richEditor(`${MATH}\n\n${SVG}\n`);
    gap(1)(ed.view);
    const e = press(ed.view, key, { shift: true });
    expect(e.defaultPrevented).toBe(true);
    expect(describeSel(ed.view)).toBe("gap@1");
  });
});

describe("figure selections the user did not choose", () => {
  it.each([
    ["a gap before the figure when one is allowed", `A\n\n${MATH}\n\nB\n`, "A", "gap@0", `${MATH}\n\nB\n`],
    ["else the nearest text before it", `A\n\nB\n\n${MATH}\n\nC\n`, "B", 'text "A":1', `A\n\n${MATH}\n\nC\n`],
  ])("removing the caret's paragraph next to a figure leaves %s", async (_name, md, text, sel, saved) => {
    ed = await richEditor(md);
    const view = ed.view;
    const at = caretAt(view, text);
    const $at = view.state.doc.resolve(at);
    view.dispatch(view.state.tr.delete($at.before(), $at.after()));
    expect(describeSel(view)).toBe(sel);
    expect(ed.markdown()).toBe(saved);
  });

  it("a figure selection put back by undo survives the view's selection sync for a moment", async () => {
    ed = await richEditor(`Intro\n\n${MATH}\n\nAfter\n`);
    const view = ed.view;
    caretAt(view, "After", "before");
    press(view, "Backspace");
    press(view, "Backspace");
    expect(ed.markdown()).toBe("Intro\n\nAfter\n");
    let now = 1_000_000;
    const clock = vi.spyOn(Date, "now").mockImplementation(() => now);
    try {
      undo(view.state, view.dispatch);
      expect(describeSel(view)).toBe("node math_block@7");
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1)));
      expect(describeSel(view)).toBe("node math_block@7");
      now += UNDO_GUARD_MS;
      view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1)));
      expect(describeSel(view)).toBe('text "Intro":0');
    } finally {
      clock.mockRestore();
    }
    expect(ed.markdown()).toBe(`Intro\n\n${MATH}\n\nAfter\n`);
  });
});

describe("gap caret placement", () => {
  it.each([
    ["midway between the blocks, less half the caret", 100, 100, 140, 11],
    ["21 px above the first block at the document start", 0, null, 30, 9],
    ["just below the block when nothing follows", 200, 200, null, 0],
  ])("%s", (_name, own, prev, next, top) => {
    expect(gapCaretTop(own, prev, next)).toBe(top);
  });
});

describe("composition over a figure the keyboard selected", () => {
  it("puts an empty paragraph in its place for the composed text", async () => {
    ed = await richEditor(`Intro\n\n${MATH}\n\nAfter\n`);
    const view = ed.view;
    caretAt(view, "After", "before");
    press(view, "Backspace");
    view.dom.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true }));
    expect(describeSel(view)).toBe('text "":0');
    expect(view.state.doc.child(1).type.name).toBe("paragraph");
    type(view, "z");
    expect(ed.markdown()).toBe("Intro\n\nz\n\nAfter\n");
  });
});

describe("arrows next to figures", () => {
  it.each([
    [
      "ArrowRight from a selected figure before another goes to the gap between",
      `${MATH}\n\n${SVG}\n\nEnd\n`,
      0,
      "ArrowRight",
      "gap@1",
    ],
    [
      "ArrowLeft from a selected figure after another goes to the gap between",
      `${MATH}\n\n${SVG}\n\nEnd\n`,
      1,
      "ArrowLeft",
      "gap@1",
    ],
    ["ArrowRight from a selected figure goes into the text after", `${MATH}\n\nEnd\n`, 0, "ArrowRight", 'text "End":0'],
    [
      "ArrowRight at the end of a table's last cell takes the gap before a figure",
      `${TABLE}\n\n${MATH}\n\nEnd\n`,
      "d",
      "ArrowRight",
      "gap@T",
    ],
    [
      "ArrowLeft at the start of a table's first cell takes the gap after a figure",
      `${MATH}\n\n${TABLE}\n\nEnd\n`,
      "a",
      "ArrowLeft",
      "gap@1",
    ],
    [
      "ArrowRight at the end of an earlier cell stays in the table",
      `${TABLE}\n\n${MATH}\n\nEnd\n`,
      "c",
      "ArrowRight",
      'text "d":0',
    ],
  ])("%s", async (_name, md, at, key, sel) => {
    ed = await richEditor(md);
    const view = ed.view;
    if (typeof at === "number") view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, at)));
    else caretAt(view, at, at === "a" ? "before" : "after");
    sel = sel.replace("T", String(view.state.doc.child(0).nodeSize));
    press(view, key);
    expect(describeSel(view)).toBe(sel);
    expect(ed.markdown()).toBe(md);
  });
});
