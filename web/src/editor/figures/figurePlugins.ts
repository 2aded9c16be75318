// Editing behaviour of figures: math input rules, code blocks that become
// figures when given a figure language, and Enter on a selected figure.
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import { InputRule } from "@milkdown/kit/prose/inputrules";
import { keymap } from "@milkdown/kit/prose/keymap";
import type { Node, NodeType, Schema } from "@milkdown/kit/prose/model";
import {
  NodeSelection,
  Plugin,
  PluginKey,
  TextSelection,
  type EditorState,
  type Transaction,
} from "@milkdown/kit/prose/state";
import { $inputRule, $prose } from "@milkdown/kit/utils";
import { typedOutside } from "../textEdit";
import { mathBlockSchema, mathInlineSchema } from "./figureSchema";
import { codeBlockPlugin } from "./code/codeBlockPlugin";
import { installImageInsertion } from "./images/imageInsertPopover";
import { imageDropPlugin } from "./images/imageDrop";
import { imagePastePlugin } from "./images/imagePaste";
import { imageView } from "./images/imageView";
import { wikilinkPlugin } from "./wikilinks/wikilinkPlugin";
import { editSelectedFigure, figureViews } from "./views/figureViews";
import { figureGapKeymap, figureGapPlugin } from "./figureGap";

const CONTENT = "([^\\s$\\uFFFC](?:[^$\\uFFFC]*[^\\s$\\uFFFC])?)";
const SINGLE = new RegExp(`(^|[^\\\\$])\\$${CONTENT}\\$$`);
const DOUBLE = new RegExp(`(^|[^\\\\$])\\$\\$${CONTENT}\\$\\$$`);

function inlineMath(
  state: EditorState,
  match: RegExpMatchArray,
  start: number,
  end: number,
  type: NodeType,
): Transaction | null {
  const from = start + match[1]!.length;
  const $from = state.doc.resolve(from);
  if ($from.parent.type.spec.code) return null;
  return state.tr.replaceWith(from, end, type.create({ value: match[2] }));
}

const mathInputRule = $inputRule(
  (ctx) =>
    new InputRule(SINGLE, (state, match, start, end) =>
      inlineMath(state, match, start, end, mathInlineSchema.type(ctx)),
    ),
);

const displayMathInputRule = $inputRule(
  (ctx) =>
    new InputRule(DOUBLE, (state, match, start, end) => {
      const from = start + match[1]!.length;
      const $from = state.doc.resolve(from);
      const paragraph = $from.parent;
      if (paragraph.type.spec.code) return null;
      if ($from.parentOffset > 0) return inlineMath(state, match, start, end, mathInlineSchema.type(ctx));
      // At the start of its paragraph: a block, when the paragraph is
      // top-level and the formula reaches its end.
      if ($from.depth !== 1 || paragraph.type.name !== "paragraph" || end !== $from.end()) return null;
      const before = $from.before();
      const after = $from.after();
      const tr = state.tr.replaceWith(before, after, mathBlockSchema.type(ctx).create({ value: match[2] }));
      const blockEnd = before + tr.doc.nodeAt(before)!.nodeSize;
      const next = tr.doc.nodeAt(blockEnd);
      if (!(next && next.type.name === "paragraph" && next.content.size === 0))
        tr.insert(blockEnd, state.schema.nodes.paragraph!.create());
      return tr.setSelection(TextSelection.create(tr.doc, blockEnd + 1));
    }),
);

const FIGURE_LANGUAGE: Record<string, string> = { math: "math_block", mermaid: "mermaid_block", svg: "svg_block" };

function changedRange(trs: readonly Transaction[]): [number, number] | null {
  let from = Infinity;
  let to = -Infinity;
  for (const tr of trs) {
    tr.mapping.maps.forEach((map, i) => {
      map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
        // Carry the range through the later steps of this transaction.
        let a = newStart;
        let b = newEnd;
        for (let j = i + 1; j < tr.mapping.maps.length; j++) {
          a = tr.mapping.maps[j]!.map(a, -1);
          b = tr.mapping.maps[j]!.map(b, 1);
        }
        from = Math.min(from, a);
        to = Math.max(to, b);
      });
    });
  }
  return from <= to ? [from, to] : null;
}

// Code blocks inside the changed range that now carry a figure language.
function figureConversion(state: EditorState, trs: readonly Transaction[]): Transaction | null {
  if (!trs.some((tr) => tr.docChanged && tr.getMeta("addToHistory") !== false)) return null;
  const changed = trs.filter((tr) => tr.docChanged);
  // Typing outside code blocks changes no code block's language.
  if (changed.length === 1 && typedOutside(changed, ["code_block"])) return null;
  const range = changedRange(changed);
  if (!range) return null;
  const schema: Schema = state.schema;
  const found: { pos: number; node: Node; type: NodeType }[] = [];
  const from = Math.max(0, range[0] - 1);
  const to = Math.min(state.doc.content.size, range[1] + 1);
  state.doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.name !== "code_block") return true;
    const typeName =
      FIGURE_LANGUAGE[
        String(node.attrs.language ?? "")
          .trim()
          .toLowerCase()
      ];
    const type = typeName ? schema.nodes[typeName] : undefined;
    if (type) found.push({ pos, node, type });
    return false;
  });
  if (!found.length) return null;
  const tr = state.tr;
  for (const f of found.reverse())
    tr.replaceWith(f.pos, f.pos + f.node.nodeSize, f.type.create({ value: f.node.textContent }));
  const first = tr.mapping.map(found[found.length - 1]!.pos);
  tr.setSelection(NodeSelection.create(tr.doc, first));
  return tr;
}

const figureConversionKey = new PluginKey("lirn-figure-conversion");

const figureConversionPlugin = $prose(
  () =>
    new Plugin({
      key: figureConversionKey,
      appendTransaction: (trs, _old, state) => figureConversion(state, trs),
    }),
);

const figureKeymap = $prose(() =>
  keymap({ Enter: (_state, _dispatch, view) => (view ? editSelectedFigure(view) : false) }),
);

// The slash menu's image command opens our pop-up.
installImageInsertion();

export const figureEditorPlugins: MilkdownPlugin[] = [
  figureViews,
  mathInputRule,
  displayMathInputRule,
  figureConversionPlugin,
  figureKeymap,
  figureGapKeymap,
  figureGapPlugin,
  codeBlockPlugin,
  imageView,
  imagePastePlugin,
  imageDropPlugin,
  wikilinkPlugin,
].flat();
