import { TextSelection } from "@milkdown/kit/prose/state";
import { afterEach, describe, expect, it } from "vitest";
import { richEditor, type TestEditor } from "./test/richEditor";

let editor: TestEditor | null = null;
afterEach(async () => {
  await editor?.destroy();
  editor = null;
});

// The registry's formatting chords, pressed on the editor's own surface
// (with the key code a keyboard sends, which ProseMirror reads with Shift).
describe("the rich editor's formatting chords", () => {
  it.each([
    ["Ctrl+B", { key: "b", keyCode: 66 }, "**word**"],
    ["Ctrl+I", { key: "i", keyCode: 73 }, "*word*"],
    ["Ctrl+E", { key: "e", keyCode: 69 }, "`word`"],
    ["Ctrl+Shift+X", { key: "X", keyCode: 88, shiftKey: true }, "~~word~~"],
    ["Ctrl+Alt+X", { key: "x", keyCode: 88, altKey: true }, "~~word~~"],
  ])("%s formats the selection and a second press takes it off", async (_name, keys, marked) => {
    editor = await richEditor("one word here");
    const { view } = editor;
    const from = view.state.doc.textContent.indexOf("word") + 1;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, from, from + 4)));
    const press = () =>
      view.dom.dispatchEvent(new KeyboardEvent("keydown", { ctrlKey: true, bubbles: true, cancelable: true, ...keys }));
    press();
    expect(editor.markdown().trim()).toBe(`one ${marked} here`);
    press();
    expect(editor.markdown().trim()).toBe("one word here");
  });
});
