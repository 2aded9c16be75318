// Reference links keep their reference form and their definitions: a
// definition is an invisible block carrying its own fields, and a reference
// link is a link mark that remembers its label. Whole-note writes therefore
// never drop definitions nor turn reference links into inline links.
import { linkSchema, imageSchema } from "@milkdown/kit/preset/commonmark";
import { $nodeSchema, $remark } from "@milkdown/kit/utils";

interface MdNode {
  type: string;
  identifier?: string;
  label?: string;
  url?: string;
  title?: string | null;
  referenceType?: string;
  children?: MdNode[];
  data?: Record<string, unknown>;
}

const normalize = (s: string) => s.toLowerCase().replace(/\s+/g, " ").trim();

export const lirnReferences = $remark("lirnReferences", () => () => (tree: unknown) => {
  const defs = new Map<string, MdNode>();
  const collect = (n: MdNode) => {
    if (n.type === "definition" && n.identifier && !defs.has(normalize(n.identifier)))
      defs.set(normalize(n.identifier), n);
    n.children?.forEach(collect);
  };
  collect(tree as MdNode);
  const rewrite = (n: MdNode) => {
    if ((n.type === "linkReference" || n.type === "imageReference") && n.identifier) {
      const def = defs.get(normalize(n.identifier));
      const reference = {
        identifier: n.identifier,
        label: n.label ?? n.identifier,
        referenceType: n.referenceType ?? "full",
      };
      n.data = { ...n.data, lirnReference: reference };
      n.type = n.type === "linkReference" ? "link" : "image";
      n.url = def?.url ?? "";
      n.title = def?.title ?? null;
    }
    n.children?.forEach(rewrite);
  };
  rewrite(tree as MdNode);
});

export const definitionSchema = $nodeSchema("lirn_definition", () => ({
  group: "block",
  atom: true,
  selectable: false,
  attrs: {
    identifier: { default: "" },
    label: { default: "" },
    url: { default: "" },
    title: { default: null },
  },
  toDOM: (node) => ["div", { "data-type": "link-definition", hidden: "", "data-label": node.attrs.label }],
  parseDOM: [],
  parseMarkdown: {
    match: (node) => node.type === "definition",
    runner: (state, node, type) => {
      const n = node as unknown as MdNode;
      state.addNode(type, {
        identifier: n.identifier ?? "",
        label: n.label ?? n.identifier ?? "",
        url: n.url ?? "",
        title: n.title ?? null,
      });
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === "lirn_definition",
    runner: (state, node) => {
      state.addNode("definition", undefined, undefined, {
        identifier: node.attrs.identifier,
        label: node.attrs.label,
        url: node.attrs.url,
        title: node.attrs.title,
      });
    },
  },
}));

const referenceOf = (node: unknown) =>
  ((node as MdNode).data?.lirnReference as Record<string, string> | undefined) ?? null;

export const referenceLinkSchema = linkSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return {
    ...base,
    // Text typed at a link's end is plain, however the link was made.
    inclusive: false,
    attrs: { ...base.attrs, reference: { default: null } },
    parseMarkdown: {
      match: (node) => node.type === "link",
      runner: (state, node, markType) => {
        state.openMark(markType, {
          href: node.url as string,
          title: (node.title as string) ?? null,
          reference: referenceOf(node),
        });
        state.next(node.children);
        state.closeMark(markType);
      },
    },
    toMarkdown: {
      match: (mark) => mark.type.name === "link",
      runner: (state, mark) => {
        const ref = mark.attrs.reference as Record<string, string> | null;
        if (ref) state.withMark(mark, "linkReference", undefined, { ...ref });
        else state.withMark(mark, "link", undefined, { title: mark.attrs.title, url: mark.attrs.href });
      },
    },
  };
});

export const referenceImageSchema = imageSchema.extendSchema((prev) => (ctx) => {
  const base = prev(ctx);
  return {
    ...base,
    attrs: { ...base.attrs, reference: { default: null } },
    parseMarkdown: {
      match: ({ type }) => type === "image",
      runner: (state, node, type) => {
        state.addNode(type, {
          src: node.url as string,
          alt: (node.alt as string) ?? "",
          title: (node.title as string) ?? "",
          reference: referenceOf(node),
        });
      },
    },
    toMarkdown: {
      match: (node) => node.type.name === "image",
      runner: (state, node) => {
        const ref = node.attrs.reference as Record<string, string> | null;
        if (ref) state.addNode("imageReference", undefined, undefined, { ...ref, alt: node.attrs.alt });
        else
          state.addNode("image", undefined, undefined, {
            title: node.attrs.title,
            url: node.attrs.src,
            alt: node.attrs.alt,
          });
      },
    },
  };
});
