import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { copiedMarkdown, insertPasted } from "./clipboard";
import { pieceIndexField } from "./pieces";

// "|" marks the selection ends (or the caret) in the text.
function stateOf(marked: string): { state: EditorState; from: number; to: number } {
  const from = marked.indexOf("|");
  const rest = marked.slice(0, from) + marked.slice(from + 1);
  const second = rest.indexOf("|");
  const to = second < 0 ? from : second;
  const doc = second < 0 ? rest : rest.slice(0, second) + rest.slice(second + 1);
  return {
    state: EditorState.create({ doc, extensions: pieceIndexField, selection: EditorSelection.range(from, to) }),
    from,
    to,
  };
}

describe("long-note copy", () => {
  const cases: [string, string][] = [
    ["a **bo|ld te|xt** b", "**ld te**"],
    ["|a **bold| text**", "a **bold**"],
    ["x *it ~~st|rike~~ end* y|", "*~~rike~~ end* y"],
    ["> quoted |line\n> second| line", "line\n> second"],
    ["- one|\n- two\n- th|ree", "\n- two\n- th"],
    ["```\nco|de\nmore|\n```", "de\nmore"],
  ];
  it.each(cases)("%j", (marked, want) => {
    const { state, from, to } = stateOf(marked);
    expect(copiedMarkdown(state, from, to)).toBe(want);
  });
});

describe("long-note paste", () => {
  function paste(marked: string, text: string): string {
    const { state } = stateOf(marked);
    const parent = document.createElement("div");
    const view = new EditorView({ parent, state });
    insertPasted(view, text, true);
    const head = view.state.selection.main;
    const doc = view.state.doc.toString();
    view.destroy();
    return head.empty
      ? `${doc.slice(0, head.head)}|${doc.slice(head.head)}`
      : `${doc.slice(0, head.from)}[${doc.slice(head.from, head.to)}]${doc.slice(head.to)}`;
  }

  const cases: [string, string, string, string][] = [
    ["drops the pasted line's own prefix mid-line", "- item |", "- pasted", "- item pasted|"],
    ["keeps the prefix at the start of a blank line", "a\n\n|", "# Head", "a\n\n# Head|"],
    ["continues a quote on later lines", "> one |", "two\nthree\n\nfour", "> one two\n> three\n>\n> four|"],
    ["pads a multi-line paste onto a blank line", "a\n|\nb", "x\ny", "a\n\nx\ny\n|\nb"],
    ["puts a lone rule after the block and selects it", "some |text\nmore", "---", "some text\nmore\n\n[---]"],
  ];
  it.each(cases)("%s", (_name, marked, text, want) => {
    expect(paste(marked, text)).toBe(want);
  });
});
