// The body of a long note whose opening stopped at a chunk it could not
// read: the document holds only the part before it, so the text it saves is
// that part as edited (written through a block map of the part, untouched
// blocks byte for byte) followed by the unread rest exactly as it stood.
import type { Ctx } from "@milkdown/kit/ctx";
import type { Node } from "@milkdown/kit/prose/model";
import { buildMap, serializeThroughMap, type BlockMap } from "../markdown/blockMap";
import type { PartialBody } from "./chunkedOpening";

// The map of the text each document was kept as: its part of the body that
// the saved text starts with.
const keptMaps = new WeakMap<Node, BlockMap | null>();

function readMap(ctx: Ctx, doc: Node, partial: PartialBody): BlockMap | null {
  const blocks: Node[] = [];
  doc.forEach((n) => blocks.push(n));
  const reading = partial.reading();
  return reading ? buildMap(ctx, partial.read, blocks, false, reading) : null;
}

export function bodyKeepingRest(ctx: Ctx, doc: Node, earlier: WeakMap<Node, string>, partial: PartialBody): string {
  const written = serializeThroughMap(ctx, readMap(ctx, doc, partial), doc, earlier);
  keptMaps.set(doc, written.map);
  return joinApart(written.markdown, partial.rest);
}

// The block map of the note's text as it stands for `doc`: the part it was
// kept as, else the part it was read from (unedited, the text is as it
// was). A caret in the document is placed in the note through it.
export function partMap(ctx: Ctx, doc: Node, partial: PartialBody): BlockMap | null {
  return keptMaps.has(doc) ? keptMaps.get(doc)! : readMap(ctx, doc, partial);
}

// The rest starts a block of its own: one blank line at least stands
// between it and the text before.
function joinApart(head: string, rest: string): string {
  if (head === "") return rest;
  const ends = /\n[ \t]*\n$/.test(head) ? 2 : head.endsWith("\n") ? 1 : 0;
  const starts = /^[ \t]*\n/.test(rest) ? 1 : 0;
  return head + "\n".repeat(Math.max(0, 2 - ends - starts)) + rest;
}
