// The rich editor's schema and Markdown reading: Milkdown's CommonMark and
// GFM presets with our schema changes, the CJK-friendly emphasis rules and
// our remark steps. Free of view code, so a worker can read Markdown with
// exactly the editor's rules.
import { remarkStringifyOptionsCtx } from "@milkdown/kit/core";
import type { Ctx, MilkdownPlugin } from "@milkdown/kit/ctx";
import {
  commonmark,
  bulletListSchema,
  hardbreakSchema,
  imageSchema,
  linkSchema,
  paragraphSchema,
  remarkInlineLinkPlugin,
  remarkPreserveEmptyLinePlugin,
  syncHeadingIdPlugin,
  syncListOrderPlugin,
} from "@milkdown/kit/preset/commonmark";
import {
  autoInsertSpanPlugin,
  extendListItemSchemaForTask,
  gfm,
  keepTableAlignPlugin,
  remarkGFMPlugin,
} from "@milkdown/kit/preset/gfm";
import { $remark } from "@milkdown/kit/utils";
// The reader side only: the serialiser extension would replace the GFM task
// item and our emphasis handlers.
import remarkCjkFriendly from "remark-cjk-friendly/parseOnly";
import remarkCjkFriendlyGfmStrikethrough from "remark-cjk-friendly-gfm-strikethrough/parseOnly";
import { cellBreakSchema, lirnBulletList, lirnHardbreak, lirnListItem, lirnParagraph } from "./schema/blocks";
import { lirnEmptyLines } from "./schema/emptyLines";
import { definitionSchema, lirnReferences, referenceImageSchema, referenceLinkSchema } from "./schema/references";
import { figureSchemaPlugins } from "./figures/figureSchema";
import { eastAsianWidth } from "./schema/eastAsianWidth";
import { stringifyOptions } from "./schema/stringify";
import type { MarkdownStyle } from "./markdown/style";

const flat = (xs: unknown[]): MilkdownPlugin[] => xs.flat(3) as MilkdownPlugin[];

// Milkdown plugins we do without, and those we replace in place (the order
// of node schemas matters: the first block type is what an empty document
// and new blocks are made of).
const REMOVED = new Set<MilkdownPlugin>(
  flat([
    syncHeadingIdPlugin,
    syncListOrderPlugin,
    remarkPreserveEmptyLinePlugin,
    remarkInlineLinkPlugin,
    keepTableAlignPlugin,
    autoInsertSpanPlugin,
  ]),
);
const REPLACED: [MilkdownPlugin[], MilkdownPlugin[]][] = [
  [flat([paragraphSchema]), flat([lirnParagraph])],
  [flat([hardbreakSchema]), flat([lirnHardbreak])],
  [flat([bulletListSchema]), flat([lirnBulletList])],
  [flat([linkSchema]), flat([referenceLinkSchema])],
  [flat([imageSchema]), flat([referenceImageSchema])],
  [flat([extendListItemSchemaForTask]), flat([lirnListItem])],
];

function adapt(plugins: MilkdownPlugin[]): MilkdownPlugin[] {
  const out: MilkdownPlugin[] = [];
  for (const p of plugins) {
    if (REMOVED.has(p)) continue;
    const swap = REPLACED.find(([from]) => from.includes(p));
    if (!swap) out.push(p);
    else out.push(swap[1][swap[0].indexOf(p)]!);
  }
  return out;
}

export const remarkCjkFriendlyPlugin = $remark("remarkCjkFriendly", () => remarkCjkFriendly);
const remarkCjkFriendlyStrike = $remark("remarkCjkFriendlyGfmStrikethrough", () => remarkCjkFriendlyGfmStrikethrough);

export const richEditorSchemaPlugins: MilkdownPlugin[] = flat([
  adapt(flat(commonmark)),
  adapt(flat(gfm)),
  cellBreakSchema,
  definitionSchema,
  lirnReferences,
  lirnEmptyLines,
  remarkCjkFriendlyPlugin,
  remarkCjkFriendlyStrike,
  figureSchemaPlugins,
]);

export function configureMarkdown(ctx: Ctx, style: MarkdownStyle): void {
  ctx.update(remarkStringifyOptionsCtx, (prev) => stringifyOptions(prev as never, style) as never);
  ctx.set(remarkGFMPlugin.options.key, { stringLength: eastAsianWidth });
}
