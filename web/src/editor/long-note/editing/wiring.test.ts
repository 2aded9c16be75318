import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { longNoteExtensions } from "../extensions";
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
      state: EditorState.create({
        doc: "1. a\n2. b",
        selection: EditorSelection.cursor(4),
        extensions: longNoteExtensions(context, { save: [] }),
      }),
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
    const split = runOn(insertNewlineLongNote, state.update({ selection: EditorSelection.cursor(at + 4) }).state)
      .transactions[0]!.state;
    expect(split.doc.sliceString(at, at + 6)).toBe("para\n\n");
  });
});

describe("tables inside the long-note editor", () => {
  const flush = async () => {
    for (let i = 0; i < 4; i++) await Promise.resolve();
  };

  it("a key typed after Ctrl+End below a final table starts a paragraph under it", async () => {
    view = new EditorView({
      state: EditorState.create({
        doc: "text\n\n| a | b |\n| --- | --- |\n| 1 | 2 |",
        extensions: longNoteExtensions(context, { save: [] }),
      }),
      parent: document.body,
    });
    await flush();
    view.contentDOM.dispatchEvent(
      new KeyboardEvent("keydown", { key: "End", ctrlKey: true, bubbles: true, cancelable: true }),
    );
    // The page's input event, before the browser puts the key anywhere.
    const key = new InputEvent("beforeinput", { inputType: "insertText", data: "Z", bubbles: true, cancelable: true });
    view.contentDOM.dispatchEvent(key);
    expect(key.defaultPrevented).toBe(true);
    expect(view.state.doc.toString()).toBe("text\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nZ");
  });

  it("draws the table, edits a cell through the cell editor and grows it past the last cell", async () => {
    const { openCell, openCellOf } = await import("./tables/cellEditor");
    const doc = "text\n\n| a | b |\n| --- | --- |\n| 1 | 2 |\n\nafter";
    view = new EditorView({
      state: EditorState.create({ doc, extensions: longNoteExtensions(context, { save: [] }) }),
      parent: document.body,
    });
    await flush();
    const block = view.contentDOM.querySelector(".ln-block--Table");
    expect(block?.querySelectorAll("tr").length).toBe(2);
    expect(block?.querySelector("th")?.textContent).toBe("a");
    const tableFrom = doc.indexOf("|");
    expect(openCell(view, tableFrom, 1, 1, "end")).toBe(true);
    const editor = openCellOf(view)!.editor;
    editor.dispatch(editor.state.update({ changes: { from: 1, insert: "|x" }, userEvent: "input.type" }));
    expect(view.state.doc.line(5).text).toBe("| 1 | 2\\|x |");
    expect(view.contentDOM.querySelector(".ln-block--Table")?.contains(editor.dom)).toBe(true);
    editor.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true }));
    await flush();
    expect(view.state.doc.line(6).text).toBe("|  |  |");
    expect(openCellOf(view)).toMatchObject({ row: 2, col: 0 });
    expect(view.contentDOM.querySelectorAll(".ln-block--Table tr").length).toBe(3);
  });
});
