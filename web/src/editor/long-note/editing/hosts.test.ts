import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { activeToolbarMarks, removeSlashText, runSlashCommand, runToolbarAction, slashTextBefore } from "./hosts";
import { pendingMarks } from "./inline/pendingMarks";
import { run, show, stateOf } from "./test/caret";

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

const mount = (marked: string) => {
  view = new EditorView({ state: stateOf(marked, pendingMarks), parent: document.body });
  return view;
};

describe("slash menu and toolbar hosts", () => {
  it("reads the query from the block's content start and removes the slash text", () => {
    expect(slashTextBefore(stateOf("- item /he‸"))).toBe("item /he");
    expect(run(removeSlashText, "- item /he‸")).toBe("- item ‸");
  });

  it.each([
    ["heading-2", "text‸", "## text‸"],
    ["task-list", "text‸", "- [ ] text‸"],
    ["horizontal-rule", "‸", "---\n\n‸"],
    ["table", "‸", "| ‸ |  |  |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |"],
  ])("runs %s", (id, input, expected) => {
    const v = mount(input);
    expect(runSlashCommand(v, id)).toBe(true);
    expect(show(v.state)).toBe(expected);
  });

  it("leaves pop-up commands to the host", () => {
    expect(runSlashCommand(mount("a‸"), "link")).toBe(false);
  });

  it("toggles from the toolbar and reports the active marks", () => {
    const v = mount("> a **word**‸");
    runToolbarAction(v, "italic", 2, 3);
    expect(v.state.doc.toString()).toBe("> *a* **word**");
    const marks = activeToolbarMarks(
      EditorState.create({ doc: v.state.doc.toString(), selection: { anchor: 8, head: 12 } }),
    );
    expect([...marks].sort()).toEqual(["bold", "quote"]);
  });
});
