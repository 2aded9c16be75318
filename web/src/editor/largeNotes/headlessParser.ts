// The rich editor's Markdown reader without an editor view: the same
// Milkdown schema and remark plugins, run in a context of their own, so a
// worker reads a chunk exactly as the editor's parser would.
import {
  ParserReady,
  SchemaReady,
  commands,
  config,
  editorState,
  init,
  keymap,
  parser,
  parserCtx,
  pasteRule,
  remarkPluginsCtx,
  schema,
  schemaCtx,
  serializer,
} from "@milkdown/kit/core";
import { Clock, Container, Ctx, type MilkdownPlugin } from "@milkdown/kit/ctx";
import type { Node, Schema } from "@milkdown/kit/prose/model";
import { detectMarkdownStyle } from "../markdown/style";
import { configureMarkdown, richEditorSchemaPlugins } from "../richEditorSchema";

export interface HeadlessParser {
  parse(markdown: string): Node;
  // What the reader is made of; equal signatures read Markdown alike.
  signature: string;
}

// The node and mark types in order and the number of remark plugins.
export function parserSignature(s: Schema, remarkPlugins: number): string {
  return `${Object.keys(s.nodes).join(",")}|${Object.keys(s.marks).join(",")}|${remarkPlugins}`;
}

export async function createHeadlessParser(): Promise<HeadlessParser> {
  const ctx = new Ctx(new Container(), new Clock());
  const plugins: MilkdownPlugin[] = [
    schema,
    parser,
    serializer,
    commands,
    keymap,
    pasteRule,
    editorState,
    init({} as never),
    config((c) => configureMarkdown(c, detectMarkdownStyle(""))),
    ...richEditorSchemaPlugins,
  ];
  // Every plugin's setup runs before any starts, as in the editor. Those
  // that wait for the view never finish here, and need not.
  const handlers = plugins.map((p) => p(ctx));
  for (const run of handlers) void Promise.resolve(run()).catch(() => undefined);
  await ctx.wait(SchemaReady);
  await ctx.wait(ParserReady);
  return {
    parse: ctx.get(parserCtx),
    signature: parserSignature(ctx.get(schemaCtx), ctx.get(remarkPluginsCtx).length),
  };
}
