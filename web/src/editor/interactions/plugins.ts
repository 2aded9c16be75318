import { SchemaReady, prosePluginsCtx, schemaCtx } from "@milkdown/kit/core";
import type { MilkdownPlugin } from "@milkdown/kit/ctx";
import type { Schema } from "@milkdown/kit/prose/model";
import type { Plugin } from "@milkdown/kit/prose/state";
import { findPlugin } from "./find/findPlugin";
import { footnotesPlugin } from "./footnotes";
import { tablePastePlugin } from "./tablePaste";
import { hrNewlinePlugin } from "./hrNewline";
import { interactionInputRules } from "./inputRules";
import { insertionMarkerPlugin } from "./insertionMarker";
import {
  escapePassThroughPlugin,
  exitInlineMarkPlugin,
  findKeymap,
  formattingKeymap,
  structuralKeymap,
} from "./keymap";
import { linkEditingPlugin } from "./linkEditing";
import { listInterruptionPlugin } from "./listInterruption";
import { slashMenuPlugin } from "./slash/slashPlugin";
import { typingOverCodePlugin } from "./typingOverCode";
import { tableViewPlugin } from "./tableView";
import { viewRegistryPlugin } from "./viewRegistry";
import { editorContextMenuPlugin } from "./editorContextMenu";
import { wikilinkTriggerPlugin } from "./wikilinkTrigger";

export interface InteractionPluginOptions {
  // Extra plugins from the other interaction modules, in order.
  extra?: Plugin[];
}

// Every ProseMirror plugin of the rich editor's interactions, in the order
// they take keys: key handling that must beat Milkdown's keymaps comes first.
export function interactionPlugins(schema: Schema, options: InteractionPluginOptions = {}): Plugin[] {
  return [
    viewRegistryPlugin(),
    editorContextMenuPlugin(),
    tableViewPlugin(),
    escapePassThroughPlugin(),
    wikilinkTriggerPlugin(),
    slashMenuPlugin(),
    tablePastePlugin(),
    typingOverCodePlugin(),
    exitInlineMarkPlugin(),
    formattingKeymap(),
    findKeymap(),
    structuralKeymap(),
    ...(options.extra ?? []),
    interactionInputRules(schema),
    listInterruptionPlugin(),
    hrNewlinePlugin(),
    findPlugin(),
    footnotesPlugin(),
    insertionMarkerPlugin(),
    linkEditingPlugin(),
  ];
}

// A Milkdown plugin that puts the interactions ahead of every other
// ProseMirror plugin (Milkdown's clipboard and keymaps included).
export function interactionsMilkdownPlugin(make: (schema: Schema) => Plugin[]): MilkdownPlugin {
  return (ctx) => async () => {
    await ctx.wait(SchemaReady);
    const made = make(ctx.get(schemaCtx));
    ctx.update(prosePluginsCtx, (ps) => [...made, ...ps]);
    return () => ctx.update(prosePluginsCtx, (ps) => ps.filter((p) => !made.includes(p)));
  };
}

// What the plain-text editor takes of the interactions: find and the
// editor's own context menu.
export function plainTextInteractionPlugins(): Plugin[] {
  return [viewRegistryPlugin(), editorContextMenuPlugin(), escapePassThroughPlugin(), findKeymap(), findPlugin()];
}
