// Node changes of the rich editor's schema: line breaks, breaks inside table
// cells, tables read as full rows, lists that write their spread only when
// asked, and plain paragraphs (empty paragraphs are settled before writing,
// see serialize.ts).
import { bulletListSchema, hardbreakSchema, paragraphSchema } from "@milkdown/kit/preset/commonmark";
import { extendListItemSchemaForTask, tableSchema } from "@milkdown/kit/preset/gfm";
import { $nodeSchema } from "@milkdown/kit/utils";

export const lirnParagraph = paragraphSchema.extendSchema((prev) => (ctx) => ({
  ...prev(ctx),
  toMarkdown: {
    match: (node) => node.type.name === "paragraph",
    runner: (state, node) => {
      state.openNode("paragraph");
      if (node.content.size > 0) {
        // Inline content goes through Milkdown's own text serialisation.
        state.next(node.content);
      }
      state.closeNode();
    },
  },
}));

export const lirnHardbreak = hardbreakSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return {
    ...base,
    toDOM: (node) => ["br", { "data-type": "hardbreak", "data-is-inline": node.attrs.isInline ? "true" : "false" }],
    parseDOM: [
      {
        tag: 'br[data-type="hardbreak"]',
        priority: 53,
        getAttrs: (dom) => ({ isInline: (dom as HTMLElement).dataset.isInline === "true" }),
      },
      { tag: "br", getAttrs: () => ({ isInline: true }) },
      { tag: 'span[data-type="hardbreak"]', getAttrs: () => ({ isInline: true }) },
    ],
  };
});

const BR_HTML = /^<br\s*\/?>$/i;

export const cellBreakSchema = $nodeSchema("cellBreak", () => ({
  inline: true,
  group: "inline",
  selectable: false,
  toDOM: () => ["br", { "data-type": "cell-break" }],
  parseDOM: [{ tag: "table_cell br, td br, th br", priority: 51 }],
  parseMarkdown: {
    match: (node) => node.type === "html" && BR_HTML.test(String(node.value ?? "").trim()),
    runner: (state, _node, type) => {
      state.addNode(type);
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === "cellBreak",
    runner: (state) => {
      state.addNode("html", undefined, "<br />");
    },
  },
}));

const spreadOf = (v: unknown) => v === "true" || v === true;

export const lirnBulletList = bulletListSchema.extendSchema((prev) => (ctx) => ({
  ...prev(ctx),
  toMarkdown: {
    match: (node) => node.type.name === "bullet_list",
    runner: (state, node) => {
      state
        .openNode("list", undefined, { ordered: false, spread: node.attrs.spread === "true" })
        .next(node.content)
        .closeNode();
    },
  },
}));

export const lirnListItem = extendListItemSchemaForTask.extendSchema((prev) => (ctx) => ({
  ...prev(ctx),
  toMarkdown: {
    match: (node) => node.type.name === "list_item",
    runner: (state, node) => {
      const props: Record<string, boolean> = { spread: spreadOf(node.attrs.spread) };
      if (node.attrs.checked !== null && node.attrs.checked !== undefined) props.checked = node.attrs.checked;
      state.openNode("listItem", undefined, props).next(node.content).closeNode();
    },
  },
}));

interface MdRow {
  type: string;
  children: unknown[];
}

// A table is read with every row as wide as its header, and with a body row
// when it has none: that is what the table editing makes of it on the first
// edit anyway, and a table that changes shape on its own when typed in
// cannot be matched cell by cell with its source.
export const lirnTable = tableSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return {
    ...base,
    parseMarkdown: {
      match: base.parseMarkdown.match,
      runner: (state, node, type) => {
        const rows = (node.children ?? []) as MdRow[];
        const width = rows[0]?.children.length ?? 0;
        const cell = () => ({ type: "tableCell", children: [] });
        const full = rows.map((r) =>
          r.children.length >= width
            ? r
            : { ...r, children: [...r.children, ...Array.from({ length: width - r.children.length }, cell)] },
        );
        if (full.length === 1) full.push({ type: "tableRow", children: Array.from({ length: width }, cell) });
        base.parseMarkdown.runner(state, { ...node, children: full as never }, type);
      },
    },
  };
});
