import { history } from "@codemirror/commands";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { longNoteEditing } from "../longNoteEditing";
import { show } from "../test/caret";

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

function mount(doc: string, caret: number): EditorView {
  view = new EditorView({
    state: EditorState.create({
      doc,
      selection: EditorSelection.cursor(caret),
      extensions: [history(), longNoteEditing()],
    }),
    parent: document.body,
  });
  return view;
}

function press(v: EditorView, key: string, mods: { ctrlKey?: boolean; shiftKey?: boolean; altKey?: boolean } = {}) {
  v.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods }));
}

describe("long-note keys in a real view", () => {
  it("Enter, Tab, Backspace and Ctrl-Z go through the long-note commands", () => {
    const v = mount("- a", 3);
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
    const v = mount("a word", 2);
    v.dispatch({ selection: EditorSelection.single(2, 6) });
    press(v, "b", { ctrlKey: true });
    expect(v.state.doc.toString()).toBe("a **word**");
    press(v, "2", { ctrlKey: true, altKey: true });
    expect(v.state.doc.toString()).toBe("## a **word**");
  });

  // Ctrl with a digit switches tabs: the editor leaves it to the window.
  it.each(["1", "2", "3", "4", "5", "8", "9"])("Ctrl-%s is not the editor's", (digit) => {
    const v = mount("a line", 2);
    const e = new KeyboardEvent("keydown", { key: digit, ctrlKey: true, bubbles: true, cancelable: true });
    v.contentDOM.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(false);
    expect(v.state.doc.toString()).toBe("a line");
  });

  it("Escape collapses a selection to its head", () => {
    const v = mount("abc", 0);
    v.dispatch({ selection: EditorSelection.single(0, 2) });
    press(v, "Escape");
    expect(show(v.state)).toBe("ab‸c");
  });
});
