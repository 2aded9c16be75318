// The body of a long note whose opening stopped at a chunk it could not
// read: the document holds only the part before it, so the text it saves is
// that part as edited (written through a block map of the part, untouched
// blocks byte for byte) followed by the unread rest exactly as it stood.
import type { Ctx } from "@milkdown/kit/ctx";
import type { Node } from "@milkdown/kit/prose/model";
import { buildMap, serializeThroughMap } from "../markdown/blockMap";
import type { PartialBody } from "./chunkedOpening";

export function bodyKeepingRest(ctx: Ctx, doc: Node, earlier: WeakMap<Node, string>, partial: PartialBody): string {
  const blocks: Node[] = [];
  doc.forEach((n) => blocks.push(n));
  const reading = partial.reading();
  const map = reading ? buildMap(ctx, partial.read, blocks, false, reading) : null;
  const head = serializeThroughMap(ctx, map, doc, earlier, true).markdown;
  return joinApart(head, partial.rest);
}

// The rest starts a block of its own: one blank line at least stands
// between it and the text before.
function joinApart(head: string, rest: string): string {
  if (head === "") return rest;
  const ends = /\n[ \t]*\n$/.test(head) ? 2 : head.endsWith("\n") ? 1 : 0;
  const starts = /^[ \t]*\n/.test(rest) ? 1 : 0;
  return head + "\n".repeat(Math.max(0, 2 - ends - starts)) + rest;
}
