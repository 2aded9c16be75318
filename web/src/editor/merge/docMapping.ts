// Where a selection goes when a version from outside replaces the rich
// editor's document: through the blocks that changed, not through the
// replacement of everything, so the caret stays in the user's text. Equal
// blocks are matched by a diff; a block that became one block of its kind
// is descended into, down to the part of a text block that changed.
import type { Node } from "@milkdown/kit/prose/model";
import { TextSelection, type Selection } from "@milkdown/kit/prose/state";
import { StepMap } from "@milkdown/kit/prose/transform";
import { myersDiff } from "../../shared/diff";
import { splitEvenHunks } from "./groups";

const BLOCK_EDIT_CAP = 4_000;

function versionMap(before: Node, after: Node): StepMap {
  const ranges: number[] = [];
  changedRanges(before, after, 0, 0, ranges);
  return new StepMap(ranges);
}

// Appends [start, old size, new size] for the changes between the contents
// of `a` and `b`, whose contents start at `atA` and `atB`.
function changedRanges(a: Node, b: Node, atA: number, atB: number, out: number[]): void {
  if (a.isTextblock) {
    const start = a.content.findDiffStart(b.content);
    if (start === null) return;
    let { a: endA, b: endB } = a.content.findDiffEnd(b.content)!;
    const overlap = start - Math.min(endA, endB);
    if (overlap > 0) {
      endA += overlap;
      endB += overlap;
    }
    out.push(atA + start, endA - start, endB - start);
    return;
  }
  const ka = childrenOf(a);
  const kb = childrenOf(b);
  const hunks = myersDiff(ka, kb, (x, y) => x.eq(y), BLOCK_EDIT_CAP) ?? [
    { from: 0, to: ka.length, sideFrom: 0, sideTo: kb.length },
  ];
  const offA = offsets(ka, atA);
  const offB = offsets(kb, atB);
  for (const h of splitEvenHunks(hunks)) {
    const x = ka[h.from];
    const y = kb[h.sideFrom];
    if (h.to - h.from === 1 && h.sideTo - h.sideFrom === 1 && x && y && !x.isLeaf && x.sameMarkup(y)) {
      changedRanges(x, y, offA[h.from]! + 1, offB[h.sideFrom]! + 1, out);
      continue;
    }
    out.push(offA[h.from]!, offA[h.to]! - offA[h.from]!, offB[h.sideTo]! - offB[h.sideFrom]!);
  }
}

function childrenOf(node: Node): Node[] {
  const out: Node[] = [];
  node.forEach((child) => out.push(child));
  return out;
}

function offsets(nodes: Node[], at: number): number[] {
  const out = [at];
  for (const n of nodes) out.push(out[out.length - 1]! + n.nodeSize);
  return out;
}

// The selection of `before` in `after`. A caret where the other version
// inserted text stays before it, with what the user typed.
export function mapSelection(selection: Selection, before: Node, after: Node): Selection {
  const map = versionMap(before, after);
  const size = after.content.size;
  const at = (pos: number) => after.resolve(Math.min(map.map(pos, -1), size));
  if (selection instanceof TextSelection) return TextSelection.between(at(selection.anchor), at(selection.head));
  return selection.map(after, map);
}
