// Whole-document serialisation with the round-trip rules that the
// serialiser cannot express on its own: empty paragraphs and task items.
import { serializerCtx } from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import { Fragment, type Node } from "@milkdown/kit/prose/model";
import { withCodeForms, type CodeForm } from "./codeForms";

const isEmptyParagraph = (n: Node | null | undefined) => !!n && n.type.name === "paragraph" && n.content.size === 0;
const isList = (n: Node | undefined) => !!n && (n.type.name === "bullet_list" || n.type.name === "ordered_list");

function brParagraph(template: Node): Node {
  const html = template.type.schema.nodes.html;
  if (!html) return template;
  return template.type.create(template.attrs, html.create({ value: "<br />" }));
}

// Empty paragraphs are written as nothing, except inside a list item and
// between two lists (where "<br />" keeps the lists apart); trailing ones
// never.
function settleEmptyParagraphs(node: Node): Node {
  if (node.isTextblock || node.isLeaf) return node;
  const name = node.type.name;
  const kids: Node[] = [];
  node.forEach((k) => kids.push(k));
  const out: Node[] = [];
  let changed = false;
  const container = name === "doc" || name === "blockquote";
  for (let i = 0; i < kids.length; i++) {
    const kid = kids[i]!;
    if (isEmptyParagraph(kid) && (container || name === "list_item")) {
      changed = true;
      if (name === "list_item") {
        out.push(brParagraph(kid));
        continue;
      }
      let before: Node | undefined;
      for (let j = i - 1; j >= 0 && !before; j--) if (!isEmptyParagraph(kids[j])) before = kids[j];
      let after: Node | undefined;
      for (let j = i + 1; j < kids.length && !after; j++) if (!isEmptyParagraph(kids[j])) after = kids[j];
      if (after && isList(before) && isList(after)) out.push(brParagraph(kid));
      continue;
    }
    const settled = settleEmptyParagraphs(kid);
    if (settled !== kid) changed = true;
    out.push(settled);
  }
  if (!changed) return node;
  if (out.length === 0 && name === "doc") return node.type.create(node.attrs, Fragment.empty);
  return node.type.create(node.attrs, Fragment.fromArray(out), node.marks);
}

// A task item's text that starts with an escaped block marker needs no
// escape after the "[ ] " that already starts the line's content.
const TASK_ESCAPE =
  /^((?:[ \t]*>[ \t]?)*[ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]+\[[ xX]\][ \t]+)(?:(\d{1,9})\\([.)])|\\([#>+*-]))(?=[ \t]|$)/gm;

function fixTaskItems(markdown: string): string {
  return markdown.replace(TASK_ESCAPE, (_m, head: string, digits?: string, punct?: string, marker?: string) =>
    digits !== undefined ? `${head}${digits}${punct}` : `${head}${marker}`,
  );
}

export function serializeWhole(ctx: Ctx, doc: Node): string {
  const settled = settleEmptyParagraphs(doc);
  // Nothing left to write (the serialiser has no text for an empty root).
  if (settled.childCount === 0) return "";
  const serializer = ctx.get(serializerCtx);
  return fixTaskItems(serializer(settled));
}

// A document holding one block, written without trailing newlines; its code
// blocks in the given forms.
export function serializeBlock(ctx: Ctx, block: Node, codeForms: readonly CodeForm[] | null = null): string {
  const schema = block.type.schema;
  const doc = schema.topNodeType.create(null, block);
  return withCodeForms(codeForms, () => serializeWhole(ctx, doc)).replace(/\n+$/, "");
}
