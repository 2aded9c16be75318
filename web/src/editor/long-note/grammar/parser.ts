// The long note's Markdown grammar: CommonMark with GitHub tables and task
// lists and the program's own extensions, in this order.
import { parser as commonmark, Table, TaskList } from "@lezer/markdown";
import type { Tree } from "@lezer/common";
import { BlockMath, NestedHTMLBlock } from "./blocks";
import { withOwnResolution } from "./delimiters";
import { AutolinkGuard, EmphasisFlanking, InlineMath, LinkEnd, setActiveDefinitions, Strikethrough, Wikilink } from "./inline";
import type { Definitions } from "./labels";

export const longNoteParser = commonmark.configure([
  Table,
  TaskList,
  AutolinkGuard,
  NestedHTMLBlock,
  LinkEnd,
  EmphasisFlanking,
  Strikethrough,
  InlineMath,
  BlockMath,
  Wikilink,
]);

// Parses one text; bracketed labels resolve against `definitions`.
export function parseMarkdown(text: string, definitions: Definitions): Tree {
  const before = setActiveDefinitions(definitions);
  try {
    return withOwnResolution(() => longNoteParser.parse(text));
  } finally {
    setActiveDefinitions(before);
  }
}
