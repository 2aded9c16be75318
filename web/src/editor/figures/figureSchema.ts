// The figure nodes of the rich editor (math, diagrams, SVG) with their
// Markdown form, and the remark steps that read them.
import type { SerializerState } from "@milkdown/kit/transformer";
import { $nodeSchema, $remark } from "@milkdown/kit/utils";
import {
  remarkMath as remarkMathSyntax,
  remarkMathFilter as mathFilter,
  remarkMathPromote as mathPromote,
} from "../markdown/math/remarkMath";

type MdNode = {
  type: string;
  lang?: string | null;
  meta?: string | null;
  value?: string;
  children?: MdNode[];
  [k: string]: unknown;
};

// Fenced code of one language becomes its own mdast node type.
function promoteFence(language: string, type: string) {
  return () => (root: unknown) => {
    const tree = root as MdNode;
    const walk = (node: MdNode) => {
      const kids = node.children;
      if (!kids) return;
      for (let i = 0; i < kids.length; i++) {
        const k = kids[i]!;
        if (k.type === "code" && (k.lang ?? "").trim().toLowerCase() === language) kids[i] = { ...k, type };
        else walk(k);
      }
    };
    walk(tree);
  };
}

const remarkMath = $remark("remarkMath", () => remarkMathSyntax);
const remarkMathFilter = $remark("remarkMathFilter", () => mathFilter);
const remarkMathPromote = $remark("remarkMathPromote", () => mathPromote);
const remarkPromoteMermaid = $remark("remarkPromoteMermaid", () => promoteFence("mermaid", "mermaidBlock"));
const remarkPromoteSvg = $remark("remarkPromoteSvg", () => promoteFence("svg", "svgBlock"));

const valueOf = (dom: HTMLElement | string) => (typeof dom === "string" ? "" : (dom.dataset.value ?? ""));

export const mathInlineSchema = $nodeSchema("math_inline", () => ({
  group: "inline",
  inline: true,
  atom: true,
  attrs: { value: { default: "" } },
  parseDOM: [{ tag: 'span[data-math-inline="true"]', getAttrs: (dom) => ({ value: valueOf(dom) }) }],
  toDOM: (node) => ["span", { "data-math-inline": "true", "data-value": node.attrs.value }],
  parseMarkdown: {
    match: (node) => node.type === "inlineMath",
    runner: (state, node, type) => {
      state.addNode(type, { value: String(node.value ?? "") });
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === "math_inline",
    runner: (state, node) => {
      state.addNode("inlineMath", undefined, String(node.attrs.value));
    },
  },
}));

function figureBlock(
  name: string,
  dataKey: string,
  mdType: string,
  write: (state: SerializerState, value: string) => void,
) {
  return $nodeSchema(name, () => ({
    group: "block",
    atom: true,
    isolating: true,
    selectable: true,
    draggable: false,
    marks: "",
    defining: true,
    attrs: { value: { default: "" } },
    parseDOM: [{ tag: `div[${dataKey}="true"]`, getAttrs: (dom) => ({ value: valueOf(dom) }) }],
    toDOM: (node) => ["div", { [dataKey]: "true", "data-value": node.attrs.value }],
    parseMarkdown: {
      match: (node) => node.type === mdType,
      runner: (state, node, type) => {
        state.addNode(type, { value: String(node.value ?? "") });
      },
    },
    toMarkdown: {
      match: (node) => node.type.name === name,
      runner: (state, node) => write(state, String(node.attrs.value)),
    },
  }));
}

export const mathBlockSchema = figureBlock("math_block", "data-math-block", "math", (state, value) => {
  state.addNode("math", undefined, value);
});
export const mermaidBlockSchema = figureBlock("mermaid_block", "data-mermaid-block", "mermaidBlock", (state, value) => {
  state.addNode("code", undefined, value, { lang: "mermaid" });
});
export const svgBlockSchema = figureBlock("svg_block", "data-svg-block", "svgBlock", (state, value) => {
  state.addNode("code", undefined, value, { lang: "svg" });
});

export const figureSchemaPlugins = [
  remarkMath,
  remarkMathFilter,
  remarkMathPromote,
  remarkPromoteMermaid,
  remarkPromoteSvg,
  mathInlineSchema,
  mathBlockSchema,
  mermaidBlockSchema,
  svgBlockSchema,
].flat();
