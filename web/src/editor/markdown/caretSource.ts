// Where a caret of the rich editor stands in the note's source, and back,
// through the block map: the block holding it has a source range there, and
// inside that range the block's text is found character by character,
// skipping the markup between (markers, emphasis, link targets). The other
// editors keep a caret as a source offset, so a caret crossing between them
// and the rich editor goes through here.
import { Mark, type Node } from "@milkdown/kit/prose/model";
import type { BlockMap, Slice } from "./blockMap";

interface Located {
  index: number;
  slice: Slice | null;
}

// The map's block for the document's block `index`: the same node where the
// map holds it, else the one at the same place.
function locate(map: BlockMap, doc: Node, index: number): Located | null {
  const node = doc.maybeChild(index);
  const same = node ? map.blocks.indexOf(node) : -1;
  const at = same >= 0 ? same : index;
  if (at >= map.blocks.length) return null;
  return { index: at, slice: map.slices[at] ?? null };
}

// The block's text characters in order, each with the document position
// just before it (relative to the block's content start) and its text node.
function charsOf(block: Node): { text: string; pos: number[]; nodes: Node[] } {
  let text = "";
  const pos: number[] = [];
  const nodes: Node[] = [];
  block.descendants((n, at) => {
    if (!n.isText) return true;
    const t = n.text!;
    for (let i = 0; i < t.length; i++) {
      pos.push(at + i);
      nodes.push(n);
    }
    text += t;
    return false;
  });
  return { text, pos, nodes };
}

// A soft line break reads as a space, and the other way round.
const SPACE = /\s/;
const sameChar = (a: string, b: string) => a === b || (SPACE.test(a) && SPACE.test(b));

// For each of the first `count` characters of `text`, the source offset
// where it is found, each after the one before; stops where the source
// range runs out.
function matchIn(source: string, from: number, to: number, text: string, count: number): number[] {
  const found: number[] = [];
  let at = from;
  for (let k = 0; k < count && at < to; k++) {
    const c = text[k]!;
    while (at < to && !sameChar(source[at]!, c)) at++;
    if (at >= to) break;
    found.push(at++);
  }
  return found;
}

// The source offset in `map.body` of the caret at `pos` in `doc`, or null
// when the map cannot place it.
export function sourceOffsetOf(doc: Node, pos: number, map: BlockMap): number | null {
  if (doc.childCount === 0) return 0;
  const $pos = doc.resolve(Math.max(0, Math.min(pos, doc.content.size)));
  const index = Math.min($pos.index(0), doc.childCount - 1);
  const found = locate(map, doc, index);
  if (!found) return map.body.length;
  const { slice } = found;
  // An empty paragraph has no source: the caret stands where the next
  // block with one starts, or at the end.
  if (!slice) {
    const next = map.slices.slice(found.index + 1).find((s): s is Slice => s !== null);
    return next ? next.start : map.body.length;
  }
  let start = 0;
  for (let i = 0; i < index; i++) start += doc.child(i).nodeSize;
  const block = doc.child(index);
  const before = pos <= start ? 0 : pos >= start + block.nodeSize ? Infinity : pos - start - 1;
  const { text, pos: at, nodes } = charsOf(block);
  let count = 0;
  while (count < text.length && at[count]! < before) count++;
  // Between two runs of text, typing takes the marks of the one before only
  // where the document says so (emphasis does, a code span does not): the
  // caret goes before the next character, past the markup closing the run.
  if (count > 0 && count < text.length && nodes[count] !== nodes[count - 1]) {
    if (!Mark.sameSet($pos.marks(), nodes[count - 1]!.marks)) {
      const next = matchIn(map.body, slice.start, slice.end, text, count + 1);
      if (next.length === count + 1) return next[count]!;
    }
  }
  if (count === 0) {
    // Before the first character: at that character, past the block's marker.
    const first = matchIn(map.body, slice.start, slice.end, text, 1)[0];
    return before === Infinity ? slice.end : (first ?? slice.start);
  }
  if (count === text.length && before === Infinity) return slice.end;
  const found2 = matchIn(map.body, slice.start, slice.end, text, count);
  const last = found2[found2.length - 1];
  return last === undefined ? slice.start : last + 1;
}

// The document position of the source offset `offset` in `map.body`: in
// the block whose source holds it (or the next one), after as many of the
// block's characters as the source holds before it.
export function docPositionOf(doc: Node, offset: number, map: BlockMap): number {
  let start = 0;
  for (let i = 0; i < doc.childCount; i++) {
    const block = doc.child(i);
    const found = locate(map, doc, i);
    const slice = found?.slice;
    if (slice && offset <= slice.end) {
      const { text, pos } = charsOf(block);
      const matched = matchIn(map.body, slice.start, slice.end, text, text.length);
      let count = 0;
      while (count < matched.length && matched[count]! < offset) count++;
      if (text.length === 0 || offset <= slice.start) return start + 1 + (pos[0] ?? 0);
      if (count < text.length) return start + 1 + pos[count]!;
      return start + 1 + pos[text.length - 1]! + 1;
    }
    start += block.nodeSize;
  }
  return doc.content.size;
}
