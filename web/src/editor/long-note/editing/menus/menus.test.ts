import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { pendingMarks } from "../inline/pendingMarks";
import { show, stateOf } from "../test/caret";
import { activeLongNoteTracker, formatActiveLongNote } from "./activeLongNote";
import { useMathEditorStore } from "../../../links/mathEditorStore";
import { usePropertiesStore } from "../../properties/propertiesStore";
import {
  longNoteSlashGroups,
  longNoteSlashMenu,
  runLongNoteSlash,
  slashItems,
  slashQueryOf,
  useLongNoteSlash,
} from "./slashMenu";

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

const ids = (marked: string, query: string) => slashItems(longNoteSlashGroups(stateOf(marked), query)).map((c) => c.id);

describe("long-note slash menu", () => {
  it.each([
    ["a slash at a paragraph start", "/he‸", { from: 0, query: "he" }],
    ["after a space", "text /co‸", { from: 5, query: "co" }],
    ["in a list item, from its content", "- item /‸", { from: 7, query: "" }],
    ["inside a word", "a/b‸", null],
    ["a space after the query", "/he x‸", null],
  ])("%s", (_n, marked, expected) => {
    expect(slashQueryOf(stateOf(marked))).toEqual(expected);
  });

  it("offers the long note's commands and leaves out pop-ups it does not host", () => {
    const all = ids("/‸", "");
    expect(all).toEqual(expect.arrayContaining(["heading-1", "bold", "table", "code-block", "math", "properties"]));
    expect(all).toContain("inline-math");
    expect(all).not.toContain("link");
    expect(all).not.toContain("table-add-row-below");
    expect(ids("/hea‸", "hea")).toEqual(["heading-1", "heading-2", "heading-3", "heading-4"]);
    expect(ids("| a | b |\n| --- | --- |\n| /‸ | c |", "row")).toContain("table-add-row-below");
  });

  it("opens on a typed slash, Enter runs the focused command and removes the slash text", () => {
    view = new EditorView({
      state: stateOf("text‸", [pendingMarks, longNoteSlashMenu("a.md")]),
      parent: document.body,
    });
    view.dispatch({
      changes: { from: 4, insert: "\n\n/hea" },
      selection: EditorSelection.cursor(10),
      userEvent: "input.type",
    });
    const s = useLongNoteSlash.getState();
    expect(s.open && s.view === view && s.query === "hea").toBe(true);
    view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
    expect(useLongNoteSlash.getState().focused).toBe(1);
    view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    expect(show(view.state)).toBe("text\n\n## ‸");
    expect(useLongNoteSlash.getState().open).toBe(false);
  });

  it("the pop-up commands it hosts open the formula pop-up and the Properties panel's new field", () => {
    view = new EditorView({
      state: stateOf("text /‸", [pendingMarks, longNoteSlashMenu("a.md")]),
      parent: document.body,
    });
    useLongNoteSlash.setState({ filePath: "a.md", from: 5 });
    runLongNoteSlash(view, "inline-math");
    expect(view.state.doc.toString()).toBe("text ");
    expect(useMathEditorStore.getState()).toMatchObject({ open: true, value: "" });
    useLongNoteSlash.setState({ filePath: "a.md", from: 5 });
    runLongNoteSlash(view, "properties");
    expect(usePropertiesStore.getState().panels["a.md"]).toEqual({ open: true, adding: true });
  });

  it("the palette's marks act on the focused long note only while its tab is active", () => {
    view = new EditorView({
      state: stateOf("«word»", [pendingMarks, activeLongNoteTracker("a.md")]),
      parent: document.body,
    });
    view.focus();
    expect(formatActiveLongNote("bold", "other.md")).toBe(false);
    expect(formatActiveLongNote("bold", "a.md")).toBe(true);
    expect(view.state.doc.toString()).toBe("**word**");
  });
});
