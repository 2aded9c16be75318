// The long note's Markdown grammar: CommonMark with GitHub tables and task
// lists and the program's own extensions, in this order.
import { parser as commonmark, Table, TaskList } from "@lezer/markdown";
import type { Tree, TreeFragment } from "@lezer/common";
import { BlockMath, NestedHTMLBlock } from "./blocks";
import { withOwnResolution } from "./delimiters";
import {
  AutolinkGuard,
  EmphasisFlanking,
  InlineMath,
  LinkEnd,
  setActiveDefinitions,
  Strikethrough,
  Wikilink,
} from "./inline";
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
// Fragments of an earlier tree of the same piece let the parse reuse blocks.
export function parseMarkdown(text: string, definitions: Definitions, fragments?: readonly TreeFragment[]): Tree {
  const before = setActiveDefinitions(definitions);
  try {
    return withOwnResolution(() => longNoteParser.parse(text, fragments));
  } finally {
    setActiveDefinitions(before);
  }
}
