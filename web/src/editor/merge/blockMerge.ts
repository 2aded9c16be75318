// Three-way merge of a rich document's blocks: top-level blocks compared as
// nodes, lists merged item by item, and one text block both sides changed
// merged token by token (tokens carry their marks).
import { Fragment, Mark, type Node, type Schema } from "@milkdown/kit/prose/model";
import { lcsDiff } from "../../shared/diff";
import { groupHunks } from "./groups";
import { isWordToken, mergeTokens, tokenize } from "./tokenMerge";

const BLOCK_PRODUCT_CAP = 4_000_000;
const TOKEN_PRODUCT_CAP = 250_000;

export type Piece =
  | { kind: "same" | "mine" | "both"; mine: Node[] }
  | { kind: "theirs"; mine: Node[]; theirs: Node[] }
  | { kind: "conflict"; mine: Node[]; theirs: Node[] }
  | { kind: "list"; mine: Node; pieces: Piece[] }
  | { kind: "text"; mine: Node; edits: InlineEdit[] };

// In token units of mine's block: replace [from, to) with `inserted`.
interface InlineEdit {
  from: number;
  to: number;
  inserted: Token[];
}

export type BlockMerge = { kind: "whole" } | { kind: "merge" | "choose"; pieces: Piece[] };

type Token = { text: string; marks: readonly Mark[] } | { node: Node };

const isHeading = (n: Node) => n.type.name === "heading";

function sameAttrs(a: Node, b: Node): boolean {
  const keys = new Set([...Object.keys(a.attrs), ...Object.keys(b.attrs)]);
  for (const k of keys) {
    if (k === "id" && isHeading(a)) continue;
    if (JSON.stringify(a.attrs[k]) !== JSON.stringify(b.attrs[k])) return false;
  }
  return true;
}

function sameBlock(a: Node, b: Node): boolean {
  if (a.eq(b)) return true;
  if (a.type !== b.type || !Mark.sameSet(a.marks, b.marks) || !sameAttrs(a, b)) return false;
  if (a.isText) return a.text === b.text;
  if (a.childCount !== b.childCount) return false;
  for (let i = 0; i < a.childCount; i++) if (!sameBlock(a.child(i), b.child(i))) return false;
  return true;
}

const sameBlocks = (a: readonly Node[], b: readonly Node[]) =>
  a.length === b.length && a.every((n, i) => sameBlock(n, b[i]!));

export function topBlocks(doc: Node): Node[] {
  const out: Node[] = [];
  doc.forEach((n) => out.push(n));
  while (out.length > 0 && out[out.length - 1]!.type.name === "paragraph" && out[out.length - 1]!.content.size === 0)
    out.pop();
  return out;
}

const children = (n: Node): Node[] => {
  const out: Node[] = [];
  n.forEach((c) => out.push(c));
  return out;
};

const isContainer = (n: Node) => /list/.test(n.type.name) && !n.isTextblock;

function tokensOf(block: Node): Token[] {
  const out: Token[] = [];
  block.forEach((child) => {
    if (child.isText) for (const text of tokenize(child.text ?? "")) out.push({ text, marks: child.marks });
    else out.push({ node: child });
  });
  return out;
}

const sameToken = (a: Token, b: Token) =>
  "text" in a ? "text" in b && a.text === b.text && Mark.sameSet(a.marks, b.marks) : "node" in b && a.node.eq(b.node);

const tokenSize = (t: Token) => ("text" in t ? t.text.length : t.node.nodeSize);

function tokensToFragment(schema: Schema, tokens: readonly Token[]): Fragment {
  const nodes: Node[] = [];
  let run: { text: string; marks: readonly Mark[] } | null = null;
  const end = () => {
    if (run && run.text) nodes.push(schema.text(run.text, run.marks));
    run = null;
  };
  for (const t of tokens) {
    if ("node" in t) {
      end();
      nodes.push(t.node);
    } else if (run && Mark.sameSet(run.marks, t.marks)) run.text += t.text;
    else {
      end();
      run = { text: t.text, marks: t.marks };
    }
  }
  end();
  return Fragment.from(nodes);
}

function mergeText(base: Node, mine: Node, theirs: Node): InlineEdit[] | null {
  if (!mine.isTextblock || base.type !== mine.type || theirs.type !== mine.type) return null;
  if (
    !sameAttrs(base, mine) ||
    !sameAttrs(base, theirs) ||
    !Mark.sameSet(mine.marks, theirs.marks) ||
    !Mark.sameSet(base.marks, mine.marks)
  )
    return null;
  const r = mergeTokens(
    tokensOf(base),
    tokensOf(mine),
    tokensOf(theirs),
    sameToken,
    (t) => "text" in t && isWordToken(t.text),
    (x, y, same) => lcsDiff(x, y, same, TOKEN_PRODUCT_CAP),
  );
  if (!r) return null;
  // In mine's token positions, as mine stands.
  let shift = 0;
  return r.edits.map((e) => {
    const from = e.from - shift;
    shift += e.inserted.length - e.removed.length;
    return { from, to: from + e.removed.length, inserted: e.inserted };
  });
}

// null means "too large to merge here".
function mergeSiblings(base: Node[], mine: Node[], theirs: Node[]): Piece[] | null {
  const mh = lcsDiff(base, mine, sameBlock, BLOCK_PRODUCT_CAP);
  const th = lcsDiff(base, theirs, sameBlock, BLOCK_PRODUCT_CAP);
  if (!mh || !th) return null;
  const pieces: Piece[] = [];
  let at = 0;
  for (const g of groupHunks(mh, th)) {
    if (g.mineFrom > at) pieces.push({ kind: "same", mine: mine.slice(at, g.mineFrom) });
    at = g.mineTo;
    const m = mine.slice(g.mineFrom, g.mineTo);
    const t = theirs.slice(g.theirsFrom, g.theirsTo);
    if (!g.theirsChanged) pieces.push({ kind: "mine", mine: m });
    else if (!g.mineChanged) pieces.push({ kind: "theirs", mine: m, theirs: t });
    else if (sameBlocks(m, t)) pieces.push({ kind: "both", mine: m });
    else if (g.to - g.from === 1 && m.length === 1 && t.length === 1) {
      const b = base[g.from]!;
      const [mb, tb] = [m[0]!, t[0]!];
      if (isContainer(b) && b.type === mb.type && b.type === tb.type) {
        const inner = mergeSiblings(children(b), children(mb), children(tb));
        if (!inner) return null;
        pieces.push({ kind: "list", mine: mb, pieces: inner });
        continue;
      }
      const edits = mergeText(b, mb, tb);
      pieces.push(edits ? { kind: "text", mine: mb, edits } : { kind: "conflict", mine: m, theirs: t });
    } else pieces.push({ kind: "conflict", mine: m, theirs: t });
  }
  if (mine.length > at) pieces.push({ kind: "same", mine: mine.slice(at) });
  return pieces;
}

const hasConflict = (pieces: Piece[]): boolean =>
  pieces.some((p) => p.kind === "conflict" || (p.kind === "list" && hasConflict(p.pieces)));

export function mergeBlocks(base: Node[], mine: Node[], theirs: Node[]): BlockMerge {
  const pieces = mergeSiblings(base, mine, theirs);
  if (!pieces) return { kind: "whole" };
  return { kind: hasConflict(pieces) ? "choose" : "merge", pieces };
}

// --- turning pieces into document edits ---

export interface PlannedEdit {
  from: number;
  to: number;
  content: Fragment;
  // a disk change: what it replaced, and whether it sits inside one text block
  before: Node[];
  inline: boolean;
  // for an inline edit, its text block's range
  block?: { from: number; to: number };
}

export interface PlannedPlace {
  from: number;
  to: number;
  theirs: Node[];
  // the place's blocks are top-level paragraphs
  paragraphs: boolean;
}

class ParentMoved extends Error {
  constructor() {
    super("merge: parent moved");
  }
}

// Positions in `doc`, where mine's siblings start at `start`.
export function planMerge(
  doc: Node,
  pieces: Piece[],
  start = 0,
  schema: Schema = doc.type.schema,
): { edits: PlannedEdit[]; places: PlannedPlace[] } {
  const edits: PlannedEdit[] = [];
  const places: PlannedPlace[] = [];
  const top = start === 0;
  let pos = start;
  const expect = (nodes: readonly Node[]) => {
    let p = pos;
    for (const n of nodes) {
      if (doc.nodeAt(p) !== n) throw new ParentMoved();
      p += n.nodeSize;
    }
    return p;
  };
  for (const piece of pieces) {
    switch (piece.kind) {
      case "same":
      case "mine":
      case "both":
        pos = expect(piece.mine);
        break;
      case "theirs": {
        const end = expect(piece.mine);
        edits.push({ from: pos, to: end, content: Fragment.from(piece.theirs), before: piece.mine, inline: false });
        pos = end;
        break;
      }
      case "conflict": {
        const end = expect(piece.mine);
        places.push({
          from: pos,
          to: end,
          theirs: piece.theirs,
          paragraphs: top && piece.mine.length > 0 && piece.mine.every((n) => n.type.name === "paragraph"),
        });
        pos = end;
        break;
      }
      case "list": {
        const end = expect([piece.mine]);
        const inner = planMerge(doc, piece.pieces, pos + 1, schema);
        edits.push(...inner.edits);
        places.push(...inner.places.map((p) => ({ ...p, paragraphs: false })));
        pos = end;
        break;
      }
      case "text": {
        const end = expect([piece.mine]);
        const tokens = tokensOf(piece.mine);
        const offsets = [pos + 1];
        for (const t of tokens) offsets.push(offsets[offsets.length - 1]! + tokenSize(t));
        for (const e of piece.edits)
          edits.push({
            from: offsets[e.from]!,
            to: offsets[e.to]!,
            content: tokensToFragment(schema, e.inserted),
            before: [piece.mine],
            inline: true,
            block: { from: pos, to: end },
          });
        pos = end;
        break;
      }
    }
  }
  return { edits, places };
}
