// One chunk of a long note read once: its blocks for the document, and the
// source range of each for the block map, from the same syntax tree.
import { remarkCtx } from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import type { Node } from "@milkdown/kit/prose/model";
import { parseBlocks, slicesOfTree, syntaxBlocks, type MdNode, type Slice } from "../markdown/blockMap";
import { readTree } from "../markdown/fastTransforms";
import { treeParserCtx } from "../schema/parserLookup";

export interface ChunkReading {
  blocks: Node[];
  slices: (Slice | null)[];
}

export function readChunk(ctx: Ctx, text: string, offset: number): ChunkReading {
  const parseTree = ctx.isInjected(treeParserCtx) ? ctx.get(treeParserCtx) : null;
  if (!parseTree) return { blocks: parseBlocks(ctx, text), slices: syntaxBlocks(ctx, text, offset) };
  const tree = readTree(ctx.get(remarkCtx) as never, text) as MdNode;
  const slices = slicesOfTree(tree, offset);
  const blocks: Node[] = [];
  parseTree(tree as never).forEach((n) => blocks.push(n));
  return { blocks, slices };
}

// What the block map is seeded with, chunk by chunk: a chunk's trailing
// nodes without source, and its trailing empty paragraphs beyond its
// sources, are no blocks of the body.
export function seedPart(reading: ChunkReading): ChunkReading {
  const slices = [...reading.slices];
  while (slices.length && slices[slices.length - 1] === null) slices.pop();
  const blocks = [...reading.blocks];
  while (
    blocks.length > slices.length &&
    blocks[blocks.length - 1]?.type.name === "paragraph" &&
    blocks[blocks.length - 1]!.content.size === 0
  )
    blocks.pop();
  return { blocks, slices };
}
