import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { longNoteExtensions } from "../LongNoteEditor";
import { pieceIndexField } from "../pieces";
import type { LongNoteContext } from "../slots";
import { backspaceLongNote } from "./keys/deletes";
import { insertNewlineLongNote } from "./keys/enter";
import { runOn } from "./test/caret";

const context: LongNoteContext = {
  filePath: "/tmp/n.md",
  workspacePath: "/tmp",
  getYaml: () => "",
  setYaml: () => {},
  write: (doc) => doc,
  fileText: () => "",
  save: () => {},
};

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

describe("inside the long-note editor", () => {
  it("its slots carry the editing keys", () => {
    view = new EditorView({
      state: EditorState.create({ doc: "1. a\n2. b", selection: EditorSelection.cursor(4), extensions: longNoteExtensions(context, { save: [] }) }),
      parent: document.body,
    });
    view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    expect(view.state.doc.toString()).toBe("1. a\n2. \n3. b");
  });

  it("commands see blocks across piece boundaries", () => {
    const paragraphs = Array.from({ length: 2500 }, (_, i) => `paragraph number ${i}`);
    const state0 = EditorState.create({ doc: paragraphs.join("\n\n"), extensions: pieceIndexField });
    const starts = state0.field(pieceIndexField).starts;
    expect(starts.length).toBeGreaterThan(1);
    const at = starts[1]!;
    const state = state0.update({ selection: EditorSelection.cursor(at) }).state;
    const before = state.doc.lineAt(at - 2).text;
    const joined = runOn(backspaceLongNote, state).transactions[0]!.state;
    expect(joined.doc.lineAt(at - 2).text).toBe(before + state.doc.lineAt(at).text);
    const split = runOn(insertNewlineLongNote, state.update({ selection: EditorSelection.cursor(at + 4) }).state).transactions[0]!.state;
    expect(split.doc.sliceString(at, at + 6)).toBe("para\n\n");
  });
});
