// The baseline of the long-note benchmark: a bare CodeMirror 6 editor with
// the stock Markdown mode, history and the default keymap.
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { markdown } from "@codemirror/lang-markdown";
import { EditorState } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";

(window as unknown as { openBaseline: (text: string) => number }).openBaseline =
  (text) => {
    const start = performance.now();
    const view = new EditorView({
      parent: document.getElementById("editor")!,
      state: EditorState.create({
        doc: text,
        extensions: [
          history(),
          keymap.of([...defaultKeymap, ...historyKeymap]),
          markdown(),
          EditorView.lineWrapping,
        ],
      }),
    });
    (window as unknown as { __bareView: EditorView }).__bareView = view;
    view.dispatch({ selection: { anchor: text.indexOf("\n") } });
    view.focus();
    // Count the first layout in the open time, as the app's figure does.
    void view.dom.getBoundingClientRect();
    return performance.now() - start;
  };
