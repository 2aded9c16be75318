import type { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { closeTestNotes, openTestNote } from "../../test/note";
import { type } from "../../test/user";
import { show } from "../test/caret";

afterEach(closeTestNotes);

// keyCode: how CodeMirror finds a shifted letter's binding.
type Mods = { ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean; keyCode?: number };

function press(v: EditorView, key: string, mods: Mods = {}): KeyboardEvent {
  const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods });
  v.contentDOM.dispatchEvent(e);
  return e;
}

describe("long-note keys in the editor's own assembly", () => {
  it("Enter, Tab, Backspace and Ctrl-Z go through the long-note commands", () => {
    const v = openTestNote("- a‸");
    press(v, "Enter");
    expect(show(v.state)).toBe("- a\n- ‸");
    press(v, "Tab");
    expect(show(v.state)).toBe("- a\n  - ‸");
    press(v, "Enter");
    expect(show(v.state)).toBe("- a\n- ‸");
    press(v, "z", { ctrlKey: true });
    expect(v.state.doc.toString()).toBe("- a\n  - ");
  });

  it("Ctrl-B toggles bold on a selection and Ctrl-Alt-2 makes a heading", () => {
    const v = openTestNote("a «word»");
    press(v, "b", { ctrlKey: true });
    expect(v.state.doc.toString()).toBe("a **word**");
    press(v, "2", { ctrlKey: true, altKey: true });
    expect(v.state.doc.toString()).toBe("## a **word**");
  });

  // Ctrl with a digit switches tabs: the editor leaves it to the window.
  it.each(["1", "2", "3", "4", "5", "8", "9"])("Ctrl-%s is not the editor's", (digit) => {
    const v = openTestNote("a ‸line");
    expect(press(v, digit, { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(v.state.doc.toString()).toBe("a line");
  });

  it("Escape collapses a selection to its head", () => {
    const v = openTestNote("«ab»c");
    press(v, "Escape");
    expect(show(v.state)).toBe("ab‸c");
  });

  // Layers over the main keys: each key reaches its layer before Enter or
  // Backspace of the main keymap would split or join.
  it("Backspace right after a conversion reverts it before the main Backspace", () => {
    const v = openTestNote("‸");
    type(v, "> ");
    expect(show(v.state)).toBe("> ‸");
    press(v, "Backspace");
    expect(show(v.state)).toBe("\\> ‸");
  });

  it("Enter on a selected rule adds a paragraph after it", () => {
    const v = openTestNote("a\n\n«---»\n\nb");
    press(v, "Enter");
    expect(show(v.state)).toBe("a\n\n---\n\n‸\n\nb");
  });

  // Only the keys of a code editor: in a note they would move or delete
  // lines, indent a paragraph into a code block or add carets.
  it.each<[string, string, Mods]>([
    ["Ctrl-]", "]", { ctrlKey: true }],
    ["Ctrl-[", "[", { ctrlKey: true }],
    ["Alt-Up", "ArrowUp", { altKey: true }],
    ["Alt-Down", "ArrowDown", { altKey: true }],
    ["Shift-Alt-Down", "ArrowDown", { shiftKey: true, altKey: true }],
    ["Ctrl-Alt-Down", "ArrowDown", { ctrlKey: true, altKey: true }],
    ["Ctrl-Shift-K", "K", { ctrlKey: true, shiftKey: true, keyCode: 75 }],
    ["Alt-L", "l", { altKey: true }],
  ])("%s leaves a paragraph as it is", (_name, key, mods) => {
    const v = openTestNote("first\n\n  sec‸ond\n\nthird");
    press(v, key, mods);
    expect(show(v.state)).toBe("first\n\n  sec‸ond\n\nthird");
    expect(v.state.selection.ranges.length).toBe(1);
  });
});
