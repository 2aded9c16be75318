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
} from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import { clipboard } from "@milkdown/kit/plugin/clipboard";
import { cursor } from "@milkdown/kit/plugin/cursor";
import { history } from "@milkdown/kit/plugin/history";
import { trailing } from "@milkdown/kit/plugin/trailing";
import type { Plugin } from "@milkdown/kit/prose/state";
import { emptyDocumentPlugin } from "./schema/emptyDocument";
import { listItemView } from "./schema/listItemView";
import { lirnListOrder, lirnTableAlign } from "./schema/listsAndTables";
import type { MarkdownStyle } from "./markdown/style";
import { figureEditorPlugins } from "./figures/figurePlugins";
import { proseScrollMargin, proseScrollThreshold } from "./caretMargin";
import { configureMarkdown, richEditorSchemaPlugins } from "./richEditorSchema";

export { configureMarkdown, remarkCjkFriendlyPlugin, richEditorSchemaPlugins } from "./richEditorSchema";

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
