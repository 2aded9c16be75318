import { InputRule, inputRules, wrappingInputRule } from "@milkdown/kit/prose/inputrules";
import type { Plugin } from "@milkdown/kit/prose/state";
import type { Schema } from "@milkdown/kit/prose/model";

const LINK = /\[([^\][]+)\]\(([^()\s]+)\)$/;
const TASK = /^\[( |x|X)?\]\s$/;

// "[text](url)" typed at the end of a text becomes linked text.
const linkRule = new InputRule(LINK, (state, match, start, end) => {
  const linkType = state.schema.marks.link;
  const [, label, href] = match;
  if (!linkType || !label || !href) return null;
  const marks = state.doc
    .resolve(start)
    .marks()
    .filter((m) => m.type !== linkType);
  return state.tr
    .replaceWith(start, end, state.schema.text(label, [...marks, linkType.create({ href })]))
    .removeStoredMark(linkType);
});

// "[ ] " or "[x] " at the start of a block makes a task.
const taskRule = new InputRule(TASK, (state, match, start, end) => {
  const { list_item: item, bullet_list: list, paragraph } = state.schema.nodes;
  if (!item || !list || !paragraph || !("checked" in (item.spec.attrs ?? {}))) return null;
  const $start = state.doc.resolve(start);
  if ($start.parent.type !== paragraph || $start.parentOffset !== 0) return null;
  const checked = (match[1] ?? "").toLowerCase() === "x";
  const d = $start.depth;
  if (d >= 2 && $start.node(d - 1).type === item && $start.index(d - 1) === 0) {
    const itemNode = $start.node(d - 1);
    if (itemNode.attrs.checked != null) return null;
    return state.tr.delete(start, end).setNodeMarkup($start.before(d - 1), null, { ...itemNode.attrs, checked });
  }
  if (d >= 2 && $start.node(d - 1).type === item) return null;
  const tr = state.tr.delete(start, end);
  const $p = tr.doc.resolve(tr.mapping.map(start));
  const range = $p.blockRange();
  if (!range) return null;
  tr.wrap(range, [
    { type: list, attrs: null },
    { type: item, attrs: { checked, label: "•", listType: "bullet" } },
  ]);
  return tr;
});

export function interactionInputRules(schema: Schema): Plugin {
  const rules = [linkRule, taskRule];
  if (schema.nodes.blockquote) rules.push(wrappingInputRule(/^>\s$/, schema.nodes.blockquote));
  const plugin = inputRules({ rules });
  // Each rule ends in ")" or a space, so only such a key can fire one; the
  // others skip reading the text before the caret.
  const run = plugin.props.handleTextInput!;
  plugin.props.handleTextInput = function (view, from, to, text, deflt) {
    return /[\s)]$/.test(text) && run.call(this, view, from, to, text, deflt);
  };
  return plugin;
}
