// The baselines of the editor benchmark: a bare ProseMirror editor with no
// plugins but history and the base keymap, empty or holding the note's text
// (its Markdown read with the plain CommonMark reader into a small schema of
// paragraphs, headings, lists, quotes, code and the common marks, read before
// the timed open).
import { fromMarkdown } from "mdast-util-from-markdown";
import { baseKeymap } from "@milkdown/kit/prose/commands";
import { history } from "@milkdown/kit/prose/history";
import { keymap } from "@milkdown/kit/prose/keymap";
import { Schema, type Mark, type Node } from "@milkdown/kit/prose/model";
import { EditorState, TextSelection } from "@milkdown/kit/prose/state";
import { EditorView } from "@milkdown/kit/prose/view";

const schema = new Schema({
  nodes: {
    doc: { content: "block+" },
    paragraph: { group: "block", content: "inline*", toDOM: () => ["p", 0] },
    heading: {
      group: "block",
      content: "inline*",
      attrs: { level: { default: 1 } },
      toDOM: (n) => [`h${n.attrs.level as number}`, 0],
    },
    blockquote: {
      group: "block",
      content: "block+",
      toDOM: () => ["blockquote", 0],
    },
    code_block: {
      group: "block",
      content: "text*",
      marks: "",
      code: true,
      toDOM: () => ["pre", ["code", 0]],
    },
    horizontal_rule: { group: "block", toDOM: () => ["hr"] },
    bullet_list: {
      group: "block",
      content: "list_item+",
      toDOM: () => ["ul", 0],
    },
    ordered_list: {
      group: "block",
      content: "list_item+",
      toDOM: () => ["ol", 0],
    },
    list_item: { content: "block+", toDOM: () => ["li", 0] },
    text: { group: "inline" },
    hard_break: { group: "inline", inline: true, toDOM: () => ["br"] },
  },
  marks: {
    strong: { toDOM: () => ["strong", 0] },
    em: { toDOM: () => ["em", 0] },
    code: { toDOM: () => ["code", 0] },
    link: {
      attrs: { href: {} },
      inclusive: false,
      toDOM: (m) => ["a", { href: m.attrs.href as string }, 0],
    },
  },
});

interface Md {
  type: string;
  value?: string;
  depth?: number;
  ordered?: boolean;
  url?: string;
  children?: Md[];
}

function inline(nodes: Md[] = [], marks: readonly Mark[] = []): Node[] {
  const out: Node[] = [];
  for (const n of nodes) {
    if (n.type === "text" && n.value) out.push(schema.text(n.value, marks));
    else if (n.type === "inlineCode" && n.value)
      out.push(
        schema.text(n.value, schema.marks.code!.create().addToSet(marks)),
      );
    else if (n.type === "break") out.push(schema.nodes.hard_break!.create());
    else if (n.type === "strong")
      out.push(
        ...inline(n.children, schema.marks.strong!.create().addToSet(marks)),
      );
    else if (n.type === "emphasis")
      out.push(
        ...inline(n.children, schema.marks.em!.create().addToSet(marks)),
      );
    else if (n.type === "link")
      out.push(
        ...inline(
          n.children,
          schema.marks.link!.create({ href: n.url }).addToSet(marks),
        ),
      );
    else if (n.children) out.push(...inline(n.children, marks));
    else if (n.value) out.push(schema.text(n.value, marks));
  }
  return out;
}

function block(n: Md): Node {
  const s = schema.nodes;
  switch (n.type) {
    case "heading":
      return s.heading!.create({ level: n.depth }, inline(n.children));
    case "blockquote":
      return s.blockquote!.create(null, blocks(n.children));
    case "code":
      return s.code_block!.create(null, n.value ? schema.text(n.value) : null);
    case "thematicBreak":
      return s.horizontal_rule!.create();
    case "list":
      return (n.ordered ? s.ordered_list! : s.bullet_list!).create(
        null,
        (n.children ?? []).map((i) =>
          s.list_item!.create(null, blocks(i.children)),
        ),
      );
    default:
      return s.paragraph!.create(
        null,
        inline(
          n.children ?? (n.value ? [{ type: "text", value: n.value }] : []),
        ),
      );
  }
}

function blocks(nodes: Md[] = []): Node[] {
  const out = nodes.map(block);
  return out.length > 0 ? out : [schema.nodes.paragraph!.create()];
}

const docOf = (text: string | undefined): Node | undefined =>
  text === undefined
    ? undefined
    : schema.nodes.doc!.create(
        null,
        blocks((fromMarkdown(text) as Md).children),
      );

(
  window as unknown as { openBaseline: (text?: string) => number }
).openBaseline = (text) => {
  const doc = docOf(text);
  const start = performance.now();
  const view = new EditorView(document.getElementById("editor")!, {
    state: EditorState.create({
      schema,
      doc,
      plugins: [history(), keymap(baseKeymap)],
    }),
  });
  // The caret at the start of the first paragraph, where the rich editor's run types.
  let at = -1;
  view.state.doc.descendants((n, pos) => {
    if (at < 0 && n.type.name === "paragraph") at = pos + 1;
    return at < 0;
  });
  if (at >= 0)
    view.dispatch(
      view.state.tr.setSelection(TextSelection.create(view.state.doc, at)),
    );
  view.focus();
  // Count the first layout in the open time.
  void view.dom.getBoundingClientRect();
  return performance.now() - start;
};
