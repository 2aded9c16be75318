import { afterEach, describe, expect, test } from "vitest";
import { exitInlineMarkKey } from "./keymap";
import { caretAt, press, richEditor, setCaret, type, type TestEditor } from "./test/richEditor";
import { runEditorCommand } from "./commands";
import { TextSelection } from "@milkdown/kit/prose/state";

let ed: TestEditor | null = null;
afterEach(async () => {
  await ed?.destroy();
  ed = null;
});

describe("structural keys", () => {
  test.each([
    ["bullet lists", "- a\n- b\n\n<br />\n\n- c\n"],
    ["ordered lists", "1. a\n2. b\n\n<br />\n\n3. c\n"],
  ])("Backspace in an empty paragraph between two %s joins them", async (_n, md) => {
    ed = await richEditor(md);
    const doc = ed.view.state.doc;
    expect(doc.childCount).toBe(3);
    setCaret(ed.view, doc.child(0).nodeSize + 1);
    const e = press(ed.view, "Backspace");
    expect(e.defaultPrevented).toBe(true);
    expect(ed.markdown()).toMatch(/^(-|1\.) a\n\S+ b\n\S+ c\n$/);
    expect(ed.view.state.selection.$from.parent.textContent).toBe("b");
  });

  test("Backspace carries the paragraph's text to the end of the earlier list's last item", async () => {
    ed = await richEditor("- a\n- b\n\nmid\n\n- c\n");
    caretAt(ed.view, "mid", "before");
    press(ed.view, "Backspace");
    expect(ed.markdown()).toBe("- a\n- bmid\n- c\n");
    type(ed.view, "X");
    expect(ed.view.state.selection.$from.parent.textContent).toBe("bXmid");
  });

  test("Backspace at the start of a heading makes it a paragraph", async () => {
    ed = await richEditor("## Title\n");
    caretAt(ed.view, "Title", "before");
    press(ed.view, "Backspace");
    expect(ed.view.state.doc.child(0).type.name).toBe("paragraph");
  });

  test("Enter in a table cell moves to the next cell, and past the last adds a row", async () => {
    ed = await richEditor("| a | b |\n| - | - |\n| c | d |\n");
    caretAt(ed.view, "a");
    press(ed.view, "Enter");
    expect(ed.view.state.selection.$from.parent.textContent).toBe("b");
    caretAt(ed.view, "d");
    press(ed.view, "Tab");
    const table = ed.view.state.doc.child(0);
    expect(table.childCount).toBe(3);
    expect(ed.view.state.selection.$from.node(-2)).toBe(table.child(2));
    press(ed.view, "Tab", { shift: true });
    expect(ed.view.state.selection.$from.parent.textContent).toBe("d");
  });

  test("Tab and Shift-Tab in a code block add and remove a leading tab; elsewhere Tab is consumed", async () => {
    ed = await richEditor("```\ncode\n```\n\npara\n");
    caretAt(ed.view, "code", "before");
    press(ed.view, "Tab");
    expect(ed.view.state.doc.child(0).textContent).toBe("\tcode");
    press(ed.view, "Tab", { shift: true });
    expect(ed.view.state.doc.child(0).textContent).toBe("code");
    caretAt(ed.view, "para");
    const before = ed.view.state.doc;
    expect(press(ed.view, "Tab").defaultPrevented).toBe(true);
    expect(ed.view.state.doc.eq(before)).toBe(true);
  });

  test("Mod-Enter inserts an empty paragraph after the enclosing list", async () => {
    ed = await richEditor("- a\n- b\n\nafter\n");
    caretAt(ed.view, "a");
    press(ed.view, "Enter", { ctrl: true });
    const doc = ed.view.state.doc;
    expect(doc.child(1).type.name).toBe("paragraph");
    expect(doc.child(1).content.size).toBe(0);
    expect(ed.view.state.selection.$from.parent).toBe(doc.child(1));
  });

  test("Shift-Enter in a list item opens a paragraph in the item; in a cell inserts a cell break", async () => {
    ed = await richEditor("- a\n\n| x | y |\n| - | - |\n| c | d |\n");
    caretAt(ed.view, "a");
    press(ed.view, "Enter", { shift: true });
    const item = ed.view.state.doc.child(0).child(0);
    expect(item.childCount).toBe(2);
    caretAt(ed.view, "c");
    press(ed.view, "Enter", { shift: true });
    type(ed.view, "e");
    expect(ed.markdown()).toContain("| c<br />e |");
  });
});

describe("ArrowRight leaves inline formatting", () => {
  test("the first press drops the mark, the second moves on", async () => {
    ed = await richEditor("plain **bold**\n\nnext\n");
    caretAt(ed.view, "bold");
    const first = press(ed.view, "ArrowRight");
    expect(first.defaultPrevented).toBe(true);
    expect(exitInlineMarkKey.getState(ed.view.state)).toBe(ed.view.state.selection.from);
    const second = press(ed.view, "ArrowRight");
    expect(second.defaultPrevented).toBe(false);
  });

  test("typing after the first press is plain", async () => {
    ed = await richEditor("plain **bold**\n");
    caretAt(ed.view, "bold");
    press(ed.view, "ArrowRight");
    type(ed.view, "x");
    expect(ed.markdown()).toBe("plain **bold**x\n");
  });

  test("a document change forgets the position", async () => {
    ed = await richEditor("**bold**\n");
    caretAt(ed.view, "bold");
    press(ed.view, "ArrowRight");
    type(ed.view, "x");
    caretAt(ed.view, "bold");
    expect(exitInlineMarkKey.getState(ed.view.state)).toBeNull();
  });
});

describe("Escape", () => {
  test("reaches the window even when an editor handler takes it", async () => {
    ed = await richEditor("x\n");
    caretAt(ed.view, "x");
    type(ed.view, " /");
    const seen: boolean[] = [];
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && seen.push(e.defaultPrevented);
    window.addEventListener("keydown", onKey);
    press(ed.view, "Escape");
    press(ed.view, "Escape");
    window.removeEventListener("keydown", onKey);
    // The first closed the slash menu (taken), the second had no taker.
    expect(seen).toEqual([true, false]);
  });
});

describe("shortcuts", () => {
  // Ctrl with a digit switches tabs, so the editor leaves it to the window.
  test.each(["1", "2", "3", "4", "9"])("Ctrl+%s is not the editor's", async (digit) => {
    ed = await richEditor("a line\n");
    caretAt(ed.view, "a");
    expect(press(ed.view, digit, { ctrl: true }).defaultPrevented).toBe(false);
    expect(ed.markdown()).toBe("a line\n");
  });

  test.each([1, 2, 3, 4, 5, 6])("Ctrl+Alt+%s makes a heading of that level", async (level) => {
    ed = await richEditor("a line\n");
    caretAt(ed.view, "a");
    expect(press(ed.view, String(level), { ctrl: true, alt: true }).defaultPrevented).toBe(true);
    expect(ed.markdown()).toBe(`${"#".repeat(level)} a line\n`);
  });

  // Without a selection Ctrl+K is the command palette's, which the window owns.
  test("Ctrl+K with an empty selection is left to the window", async () => {
    ed = await richEditor("a line\n");
    caretAt(ed.view, "a");
    expect(press(ed.view, "k", { ctrl: true }).defaultPrevented).toBe(false);
  });

  test.each([
    ["8", "- a\n"],
    ["7", "1. a\n"],
  ])("Ctrl+Shift+%s makes a list", async (digit, want) => {
    ed = await richEditor("a\n");
    caretAt(ed.view, "a");
    const e = new KeyboardEvent("keydown", {
      key: digit === "8" ? "*" : "&",
      keyCode: digit.charCodeAt(0),
      ctrlKey: true,
      shiftKey: true,
      bubbles: true,
      cancelable: true,
    });
    ed.view.dom.dispatchEvent(e);
    expect(ed.markdown()).toBe(want);
  });

  // The command registry's formatting chords.
  test.each([
    ["Ctrl+B", "b", {}, "**word**"],
    ["Ctrl+I", "i", {}, "*word*"],
    ["Ctrl+E", "e", {}, "`word`"],
    ["Ctrl+Shift+X", "X", { shift: true }, "~~word~~"],
    ["Ctrl+Alt+X", "x", { alt: true }, "~~word~~"],
  ])("%s formats the selection and a second press takes it off", async (_name, key, mods, marked) => {
    ed = await richEditor("one word here\n");
    const { view } = ed;
    const from = view.state.doc.textContent.indexOf("word") + 1;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, from, from + 4)));
    press(view, key, { ctrl: true, ...mods });
    expect(ed.markdown()).toBe(`one ${marked} here\n`);
    press(view, key, { ctrl: true, ...mods });
    expect(ed.markdown()).toBe("one word here\n");
  });
});

describe("commands", () => {
  test.each([
    ["bullet list turns into numbered in place", "- a\n- b\n", "ordered-list", "1. a\n2. b\n"],
    ["same type lifts the item out", "- a\n", "bullet-list", "a\n"],
    ["outside a list wraps", "a\n", "ordered-list", "1. a\n"],
  ])("%s", async (_n, md, id, out) => {
    ed = await richEditor(md);
    caretAt(ed.view, "a");
    runEditorCommand(id, ed.view);
    expect(ed.markdown()).toBe(out);
  });

  test("table commands need the caret in a table", async () => {
    ed = await richEditor("text\n");
    caretAt(ed.view, "text");
    expect(runEditorCommand("table-delete", ed.view)).toBe(false);
    expect(ed.markdown()).toBe("text\n");
  });

  test("the table command puts the caret in the first cell", async () => {
    ed = await richEditor("text\n");
    caretAt(ed.view, "text");
    runEditorCommand("table", ed.view);
    type(ed.view, "h");
    expect(ed.markdown()).toMatch(/\| h +\| +\| +\|/);
  });

  test("the divider leaves the caret in a new paragraph", async () => {
    ed = await richEditor("text\n\nmore\n");
    caretAt(ed.view, "text");
    runEditorCommand("horizontal-rule", ed.view);
    type(ed.view, "y");
    expect(ed.markdown()).toBe("text\n\n---\n\ny\n\nmore\n");
  });

  test("column alignment reaches header and body cells", async () => {
    ed = await richEditor("| a | b |\n| - | - |\n| c | d |\n");
    caretAt(ed.view, "d");
    runEditorCommand("table-align-right", ed.view);
    expect(ed.markdown()).toMatch(/\| -+ \| -+: \|/);
  });

  test("Ctrl+B toggles bold through the command list", async () => {
    ed = await richEditor("word\n");
    const from = caretAt(ed.view, "word", "before");
    ed.view.dispatch(ed.view.state.tr.setSelection(TextSelection.create(ed.view.state.doc, from, from + 4)));
    press(ed.view, "b", { ctrl: true });
    expect(ed.markdown()).toBe("**word**\n");
  });
});
