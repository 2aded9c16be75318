import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { pieceIndexField } from "../pieces";
import { hiddenRunAt, liveDecorations } from "./index";

function open(doc: string) {
  const parent = document.createElement("div");
  document.body.appendChild(parent);
  const view = new EditorView({
    parent,
    state: EditorState.create({ doc, extensions: [pieceIndexField, liveDecorations()] }),
  });
  return { view, close: () => (view.destroy(), parent.remove()) };
}

describe("caret over hidden syntax", () => {
  // [text, caret set inside a hidden run, where it lands]
  const cases: [string, number, number][] = [
    ["a **bold** c", 3, 2], // run after the line start: its start
    ["a **bold** c", 9, 8],
    ["## Head", 1, 3], // run at the line start: its end
    ["> quoted", 1, 2],
    ["x [[Target|Label]] y", 5, 2],
  ];
  it.each(cases)("%j at %i goes to %i", (doc, pos, want) => {
    const note = open(doc);
    note.view.dispatch({ selection: EditorSelection.cursor(pos) });
    expect(note.view.state.selection.main.head).toBe(want);
    note.close();
  });

  it("a shown blank line between hidden ones keeps the caret", async () => {
    const note = open("a\n\n\n\nb");
    note.view.dispatch({ selection: EditorSelection.cursor(3), userEvent: "select" });
    await new Promise<void>((r) => queueMicrotask(r));
    expect(note.view.state.selection.main.head).toBe(3);
    note.close();
  });

  it("finds the hidden run around a position", () => {
    const note = open("a **b** c");
    expect(hiddenRunAt(note.view.state, 3)).toEqual([2, 4]);
    expect(hiddenRunAt(note.view.state, 1)).toBeNull();
    note.close();
  });
});
