// The baseline of the editor benchmark: a bare ProseMirror editor with no
// plugins but history and the base keymap.
import { baseKeymap } from "@milkdown/kit/prose/commands";
import { history } from "@milkdown/kit/prose/history";
import { keymap } from "@milkdown/kit/prose/keymap";
import { Schema } from "@milkdown/kit/prose/model";
import { EditorState } from "@milkdown/kit/prose/state";
import { EditorView } from "@milkdown/kit/prose/view";

const schema = new Schema({
  nodes: { doc: { content: "block+" }, paragraph: { group: "block", content: "text*", toDOM: () => ["p", 0] }, text: {} },
});

(window as unknown as { openBaseline: () => number }).openBaseline = () => {
  const start = performance.now();
  const view = new EditorView(document.getElementById("editor")!, {
    state: EditorState.create({ schema, plugins: [history(), keymap(baseKeymap)] }),
  });
  view.focus();
  return performance.now() - start;
};
