// Builds the rich editor: Milkdown's CommonMark and GFM presets with our
// schema changes, the CJK-friendly emphasis rules, and our plugins. This is
// the one place where plugins are registered; features add theirs through
// `extraPlugins` (ProseMirror plugins) or the `use` list below.
import {
  Editor,
  SchemaReady,
  defaultValueCtx,
  prosePluginsCtx,
  editorViewOptionsCtx,
  rootCtx,
  remarkStringifyOptionsCtx,
} from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import { clipboard } from "@milkdown/kit/plugin/clipboard";
import { cursor } from "@milkdown/kit/plugin/cursor";
import { history } from "@milkdown/kit/plugin/history";
import { trailing } from "@milkdown/kit/plugin/trailing";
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
  tableSchema,
} from "@milkdown/kit/preset/gfm";
import type { Plugin } from "@milkdown/kit/prose/state";
import { $remark } from "@milkdown/kit/utils";
// The reader side only: the serialiser extension would replace the GFM task
// item and our emphasis handlers.
import remarkCjkFriendly from "remark-cjk-friendly/parseOnly";
import remarkCjkFriendlyGfmStrikethrough from "remark-cjk-friendly-gfm-strikethrough/parseOnly";
import {
  cellBreakSchema,
  lirnBulletList,
  lirnHardbreak,
  lirnListItem,
  lirnParagraph,
  lirnTable,
} from "./schema/blocks";
import { lirnEmptyLines } from "./schema/emptyLines";
import { lookupParserPlugin } from "./schema/parserLookup";
import { markNestingPlugin } from "./schema/markNesting";
import { linkEndTyping } from "./schema/linkEnd";
import { htmlBlockTyping } from "./schema/htmlBlocks";
import { emptyDocumentPlugin } from "./schema/emptyDocument";
import { listItemView } from "./schema/listItemView";
import { lirnListOrder, lirnTableAlign } from "./schema/listsAndTables";
import { definitionSchema, lirnReferences, referenceImageSchema, referenceLinkSchema } from "./schema/references";
import { stringifyOptions } from "./schema/stringify";
import { eastAsianWidth } from "./schema/eastAsianWidth";
import type { MarkdownStyle } from "./markdown/style";
import { figureSchemaPlugins } from "./figures/figureSchema";
import { figureEditorPlugins } from "./figures/figurePlugins";
import { proseScrollMargin, proseScrollThreshold } from "./caretMargin";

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
  [flat([tableSchema]), flat([lirnTable])],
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

const remarkCjkFriendlyPlugin = $remark("remarkCjkFriendly", () => remarkCjkFriendly);
const remarkCjkFriendlyStrike = $remark("remarkCjkFriendlyGfmStrikethrough", () => remarkCjkFriendlyGfmStrikethrough);

const richEditorSchemaPlugins: MilkdownPlugin[] = flat([
  adapt(flat(commonmark)),
  adapt(flat(gfm)),
  cellBreakSchema,
  definitionSchema,
  lirnReferences,
  lirnEmptyLines,
  remarkCjkFriendlyPlugin,
  remarkCjkFriendlyStrike,
  figureSchemaPlugins,
  lookupParserPlugin,
  markNestingPlugin,
]);

export interface RichEditorOptions {
  root: HTMLElement;
  body: string;
  style: MarkdownStyle;
  // ProseMirror plugins added after ours, in order (sync, active view, features).
  plugins?: (ctx: Ctx) => Plugin[];
  // Extra Milkdown plugins (interactions, node views).
  use?: MilkdownPlugin[];
  editable?: () => boolean;
}

function configureMarkdown(ctx: Ctx, style: MarkdownStyle): void {
  ctx.update(remarkStringifyOptionsCtx, (prev) => stringifyOptions(prev as never, style) as never);
  ctx.set(remarkGFMPlugin.options.key, { stringLength: eastAsianWidth });
}

export async function createRichEditor(options: RichEditorOptions): Promise<Editor> {
  const extra = options.plugins;
  const editor = Editor.make()
    .config((ctx) => {
      ctx.set(rootCtx, options.root);
      ctx.set(defaultValueCtx, options.body);
      ctx.update(editorViewOptionsCtx, (prev) => ({
        ...prev,
        attributes: { spellcheck: "false", autocorrect: "off", autocapitalize: "off" },
        scrollMargin: proseScrollMargin,
        scrollThreshold: proseScrollThreshold,
        ...(options.editable ? { editable: options.editable } : {}),
      }));
      configureMarkdown(ctx, options.style);
    })
    .use(richEditorSchemaPlugins)
    .use(history)
    .use(clipboard)
    .use(cursor)
    .use(trailing)
    .use(lirnListOrder)
    .use(lirnTableAlign)
    .use(linkEndTyping)
    .use(htmlBlockTyping)
    .use(listItemView)
    .use(figureEditorPlugins)
    .use(emptyDocumentPlugin);
  if (options.use) editor.use(options.use);
  if (extra) editor.use(prosePlugins(extra));
  await editor.create();
  return editor;
}

// Registers several ProseMirror plugins made once the schema exists.
function prosePlugins(make: (ctx: Ctx) => Plugin[]): MilkdownPlugin {
  return (ctx) => async () => {
    await ctx.wait(SchemaReady);
    const made = make(ctx);
    ctx.update(prosePluginsCtx, (ps) => [...ps, ...made]);
    return () => ctx.update(prosePluginsCtx, (ps) => ps.filter((p) => !made.includes(p)));
  };
}
