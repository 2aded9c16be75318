// The block nodes of the long-note grammar that editing and drawing walk:
// leaves hold text or stand alone; containers hold other blocks.
export const LEAF_BLOCKS = new Set([
  "Paragraph",
  "Task",
  "FencedCode",
  "CodeBlock",
  "HTMLBlock",
  "CommentBlock",
  "ProcessingInstructionBlock",
  "HorizontalRule",
  "Table",
  "BlockMath",
  "LinkReference",
  "SetextHeading1",
  "SetextHeading2",
  "ATXHeading1",
  "ATXHeading2",
  "ATXHeading3",
  "ATXHeading4",
  "ATXHeading5",
  "ATXHeading6",
]);

export const CONTAINERS = new Set(["Blockquote", "BulletList", "OrderedList", "ListItem"]);
