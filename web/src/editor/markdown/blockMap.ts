// The block map ties each top-level block of the editor document to its
// source text in the note's body, so that a save writes untouched blocks back
// byte for byte and serialises only what the user changed.
import { parserCtx, remarkCtx } from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import type { Node } from "@milkdown/kit/prose/model";
import { readTree } from "./fastTransforms";
import { codeFormsOf, type CodeForm } from "./codeForms";
import { serializeBlock, serializeWhole } from "./serialize";
import { patchSource, patchTable } from "./sourcePatch";

export interface Slice {
  start: number;
  end: number;
}

export interface BlockMap {
  body: string;
  blocks: Node[];
  slices: (Slice | null)[];
}

export type SaveKind = "per-block" | "whole";

export interface MdNode {
  type: string;
  children?: MdNode[];
  position?: { start: { offset?: number }; end: { offset?: number } };
}

export const LARGE_BODY = 80_000;

const isEmptyParagraph = (n: Node | undefined) => !!n && n.type.name === "paragraph" && n.content.size === 0;
const isBlank = (s: string) => s.trim() === "";

function sliceOf(node: MdNode): Slice | null {
  const s = node.position?.start.offset;
  const e = node.position?.end.offset;
  if (s !== undefined && e !== undefined) return { start: s, end: e };
  let start = Infinity;
  let end = -Infinity;
  for (const k of node.children ?? []) {
    const r = sliceOf(k);
    if (r) {
      start = Math.min(start, r.start);
      end = Math.max(end, r.end);
    }
  }
  return start <= end ? { start, end } : null;
}

// A node's JSON without what a reading cannot be held to: generated heading
// ids, and the form of a reference (`[a]`, `[a][]` or `[a][b]`), which the
// writer picks from the link's text.
function blanked(n: Node): unknown {
  const json = n.toJSON() as Record<string, unknown>;
  const strip = (j: unknown): unknown => {
    if (!j || typeof j !== "object") return j;
    if (Array.isArray(j)) return j.map(strip);
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(j)) out[k] = strip(v);
    const attrs = out.attrs as Record<string, unknown> | undefined;
    if (out.type === "heading" && attrs && typeof attrs === "object") out.attrs = { ...attrs, id: "" };
    const ref = attrs?.reference as Record<string, unknown> | null | undefined;
    if (ref && typeof ref === "object") out.attrs = { ...attrs, reference: { ...ref, referenceType: "" } };
    return out;
  };
  return strip(json);
}

function blocksEqual(a: Node, b: Node): boolean {
  if (a === b || a.eq(b)) return true;
  if (a.type !== b.type) return false;
  if (a.type.name === "heading") return a.attrs.level === b.attrs.level && a.content.eq(b.content);
  return false;
}

// Verification compares parsed blocks with the document's, ignoring
// generated heading ids anywhere inside.
function sameBlock(a: Node, b: Node): boolean {
  return blocksEqual(a, b) || JSON.stringify(blanked(a)) === JSON.stringify(blanked(b));
}

function topBlocks(doc: Node): Node[] {
  const out: Node[] = [];
  doc.forEach((n) => out.push(n));
  return out;
}

function dropTrailingEmpty(blocks: Node[]): Node[] {
  let end = blocks.length;
  while (end > 0 && isEmptyParagraph(blocks[end - 1])) end--;
  return end === blocks.length ? blocks : blocks.slice(0, end);
}

function dropLeadingEmpty(blocks: Node[]): Node[] {
  let start = 0;
  while (start < blocks.length && isEmptyParagraph(blocks[start])) start++;
  return start === 0 ? blocks : blocks.slice(start);
}

export function syntaxBlocks(ctx: Ctx, body: string, offset = 0): (Slice | null)[] {
  return slicesOfTree(readTree(ctx.get(remarkCtx) as never, body) as MdNode, offset);
}

// The source range of each top-level node of a parsed body.
export function slicesOfTree(tree: MdNode, offset = 0): (Slice | null)[] {
  return (tree.children ?? []).map((k) => {
    const s = sliceOf(k);
    return s ? { start: s.start + offset, end: s.end + offset } : null;
  });
}

export function parseBlocks(ctx: Ctx, body: string): Node[] {
  const doc = ctx.get(parserCtx)(body);
  return doc ? topBlocks(doc) : [];
}

// Builds a map from a body. Trusted: the editor blocks are known to be that
// body's parse. Untrusted: the body is parsed too and the editor's blocks are
// used only if they equal the parse one for one.
export function buildMap(
  ctx: Ctx,
  body: string,
  docBlocks: Node[],
  trusted: boolean,
  pre?: { slices: (Slice | null)[]; blocks?: Node[] },
): BlockMap | null {
  let slices = pre?.slices ?? syntaxBlocks(ctx, body);
  let editor = docBlocks;
  let blocks: Node[];
  if (trusted) {
    blocks = editor;
  } else {
    const parsed = pre?.blocks ?? parseBlocks(ctx, body);
    if (editor.length === parsed.length + 1 && isEmptyParagraph(editor[editor.length - 1]))
      editor = editor.slice(0, -1);
    blocks = editor.length === parsed.length && editor.every((b, i) => blocksEqual(b, parsed[i]!)) ? editor : parsed;
  }
  while (slices.length && slices[slices.length - 1] === null) slices = slices.slice(0, -1);
  slices = wholeLines(body, slices);
  if (blocks.length === slices.length + 1 && isEmptyParagraph(blocks[blocks.length - 1])) blocks = blocks.slice(0, -1);
  if (blocks.length !== slices.length) return null;
  return { body, blocks, slices };
}

// A block's source runs from the start of its first line (the parser leaves
// a fence's or a paragraph's indentation out, and reading the block alone
// would lose it), and never into the block before it (a heading whose
// underline ends a paragraph that began with a definition starts where the
// definition does).
function wholeLines(body: string, slices: (Slice | null)[]): (Slice | null)[] {
  let prevEnd = 0;
  return slices.map((s) => {
    if (!s) return s;
    let start = s.start;
    if (start < prevEnd) {
      start = prevEnd;
      while (start < s.end && /[ \t]/.test(body[start]!)) start++;
      if (body[start] === "\n") start++;
    }
    let head = start;
    while (head > prevEnd && (body[head - 1] === " " || body[head - 1] === "\t")) head--;
    if (head === 0 || body[head - 1] === "\n") start = head;
    prevEnd = s.end;
    return start === s.start ? s : { start, end: s.end };
  });
}

export interface SerializeResult {
  markdown: string;
  kind: SaveKind;
  map: BlockMap | null;
}

// The serialiser's text of a block, kept per node (and per form of its
// code): an edited block is compared with its old self on every save.
const normalForm = new WeakMap<Node, Map<string, string>>();

function serializedOf(ctx: Ctx, node: Node, forms: CodeForm[] | null = null): string {
  const key = forms ? JSON.stringify(forms) : "";
  let known = normalForm.get(node);
  if (!known) normalForm.set(node, (known = new Map()));
  let text = known.get(key);
  if (text === undefined) {
    text = serializeBlock(ctx, node, forms);
    known.set(key, text);
  }
  return text;
}

const CODE_NODES = new Set(["code_block", "mermaid_block", "svg_block"]);

function holdsCode(node: Node): boolean {
  if (CODE_NODES.has(node.type.name)) return true;
  let found = false;
  node.descendants((d) => {
    if (CODE_NODES.has(d.type.name)) found = true;
    return !found && !d.isTextblock;
  });
  return found;
}

// How the block's source writes its code blocks, when it holds any.
function codeFormsIn(ctx: Ctx, node: Node, source: string): CodeForm[] | null {
  return holdsCode(node) ? codeFormsOf(ctx.get(remarkCtx) as never, source) : null;
}

function changedCells(old: Node, node: Node): (boolean[] | null)[] | null {
  if (old.childCount !== node.childCount) return null;
  const rows: (boolean[] | null)[] = [];
  for (let r = 0; r < old.childCount; r++) {
    const o = old.child(r);
    const n = node.child(r);
    if (o.eq(n)) rows.push(null);
    else if (o.childCount !== n.childCount) return null;
    else {
      const cells: boolean[] = [];
      for (let c = 0; c < o.childCount; c++) cells.push(!o.child(c).eq(n.child(c)));
      rows.push(cells);
    }
  }
  return rows;
}

// The edited block written as its source with only the user's change in it;
// null when no such text reads back as the block. `context` holds the
// definitions the block's reading depends on.
function rewriteBlock(ctx: Ctx, old: Node, source: string, node: Node, context: Context | null = null): string | null {
  if (old.type !== node.type) return null;
  const forms = codeFormsIn(ctx, old, source);
  const before = serializedOf(ctx, old, forms);
  const after = serializedOf(ctx, node, forms);
  const tries: Iterable<string>[] = [];
  if (node.type.name === "table") {
    const changed = changedCells(old, node);
    if (changed) tries.push(patchTable(source, before, after, changed));
  }
  tries.push(patchSource(source, before, after));
  // Each candidate costs a reading: a few tens, or a few times the block's
  // length, are tried before the block is written anew.
  let left = MAX_TRIES;
  let chars = Math.max(TRY_CHARS, 4 * source.length);
  for (const list of tries)
    for (const text of list) {
      if (readsAs(ctx, text, node, context)) return text;
      chars -= text.length;
      if (--left === 0 || chars <= 0) return null;
    }
  return null;
}

const MAX_TRIES = 40;
const TRY_CHARS = 200_000;

function readsAs(ctx: Ctx, text: string, node: Node, context: Context | null): boolean {
  const parsed = parseInContext(ctx, text, context);
  return parsed.length === 1 && sameBlock(parsed[0]!, node);
}

// Definitions anywhere in a note change how a block far from them reads.
const DEFINITION_NODES = new Set(["lirn_definition", "footnote_definition"]);

// The note's definitions, written so that they can follow any block, and
// how many blocks they read as.
interface Context {
  text: string;
  count: number;
}

// The top blocks of `text`, read with the note's definitions after it
// (alone when the text would take them in, as a fence left open does).
function parseInContext(ctx: Ctx, text: string, context: Context | null): Node[] {
  if (!context) return dropTrailingEmpty(parseBlocks(ctx, text));
  const all = parseBlocks(ctx, `${text}\n\n${context.text}`);
  const own = all.slice(0, Math.max(0, all.length - context.count));
  const read = all.length >= context.count && all.slice(own.length).every((b) => DEFINITION_NODES.has(b.type.name));
  return dropTrailingEmpty(read ? own : parseBlocks(ctx, text));
}

// The definitions each block holds, kept per block node: unchanged blocks
// are the same nodes from save to save.
const heldDefinitions = new WeakMap<Node, string[]>();

function definitionsIn(ctx: Ctx, block: Node): string[] {
  let out = heldDefinitions.get(block);
  if (!out) {
    const found: string[] = [];
    if (DEFINITION_NODES.has(block.type.name)) found.push(serializedOf(ctx, block));
    else if (!block.isTextblock)
      block.descendants((d) => {
        if (DEFINITION_NODES.has(d.type.name)) found.push(serializedOf(ctx, d));
        return !d.isTextblock;
      });
    heldDefinitions.set(block, (out = found));
  }
  return out;
}

function sameDefinitions(ctx: Ctx, context: Context, blocks: Node[]): boolean {
  return blocks.flatMap((b) => definitionsIn(ctx, b)).join("\n\n") === context.text;
}

const contexts = new WeakMap<BlockMap, Context | null>();

function definitionsOf(ctx: Ctx, map: BlockMap): Context | null {
  let context = contexts.get(map);
  if (context === undefined) {
    const found = DEFINITION.test(map.body) ? map.blocks.flatMap((b) => definitionsIn(ctx, b)) : [];
    context = found.length ? { text: found.join("\n\n"), count: found.length } : null;
    contexts.set(map, context);
  }
  return context;
}

// How an edited block is written: in place of the block it replaces, keeping
// the source gaps around it, with its source patched ("patch"), also with
// the block before it written anew ("neighbour": a fence or an HTML block
// left open to the end of the note must be closed before a block can
// follow it), or serialised anew ("in-place"); or, as a last resort,
// serialised and set apart by one blank line.
type Mode = "patch" | "neighbour" | "in-place" | "apart";

interface Attempt {
  text: string;
  blocks: Node[];
  slices: (Slice | null)[];
  touched: number[];
  texts: (string | null)[];
}

function patchedOnce(patched: Map<Node, string | null>, node: Node, patch: () => string | null): string | null {
  let text = patched.get(node);
  if (text === undefined) patched.set(node, (text = patch()));
  return text;
}

// The per-block write, in six steps, over the document's top blocks in order:
//  1. match: each block is found in the map unchanged (searching on from the
//     last one found), or taken as the map's next block edited (`rewrite`);
//  2. a block the map lacks is written new, set apart by blank lines;
//  3. a block the map holds without source (an empty paragraph) is carried
//     over, its blank lines written before the next text;
//  4. a block from the map is written with the source gap before it when it
//     follows the block before it there, else set apart; its text is its
//     source, or its rewrite;
//  5. the body's tail after the last block is kept when that block ends the
//     write as it ended the body, else one line break ends the text;
//  6. any source text between blocks that was not copied must be blank, or
//     the write is abandoned: it would lose that text.
// In "neighbour" mode a block copied from its source is written anew when an
// edited or new block follows it directly.
function attempt(
  ctx: Ctx,
  map: BlockMap,
  doc: Node,
  earlier: WeakMap<Node, string>,
  mode: Mode,
  patched: Map<Node, string | null>,
): Attempt | null {
  const write = new BlockWrite(ctx, map, earlier, mode, patched);
  const docBlocks = topBlocks(doc);
  docBlocks.forEach((node, i) => {
    const found = write.match(node);
    const edited = found < 0 ? write.rewrite(node, docBlocks[i + 1]) : null;
    const j = edited ? edited.at : found;
    if (j < 0) {
      if (i === docBlocks.length - 1 && isEmptyParagraph(node)) return;
      write.writeNew(node);
    } else if (!map.slices[j]) write.carryUnsliced(node, j);
    else write.writeFromMap(node, j, edited?.text ?? null);
  });
  write.writeTail();
  return write.lostText() ? null : write.result();
}

// The state of one per-block write as it goes through the document.
class BlockWrite {
  private readonly body: string;
  private out = "";
  // the map index the next match is searched from
  private searchFrom = 0;
  // the map index of the last block written from the map with a source
  private lastReused = -1;
  // nothing was written since that block
  private contiguous = false;
  // the source gap before map block i was copied (i = length: the tail)
  private readonly covered: boolean[];
  private readonly blocks: Node[] = [];
  private readonly slices: (Slice | null)[] = [];
  private readonly texts: (string | null)[] = [];
  private readonly touched: number[] = [];
  // Empty paragraphs carried over since the last text written; when the next
  // block is not copied with its source gap, each needs its blank lines.
  private pendingEmpty = 0;
  // the block written last came from its source unchanged
  private lastFromSource = false;
  // blank text before the body's first block, kept when the write begins anew
  private readonly leading: string;

  constructor(
    private readonly ctx: Ctx,
    private readonly map: BlockMap,
    private readonly earlier: WeakMap<Node, string>,
    private readonly mode: Mode,
    private readonly patched: Map<Node, string | null>,
  ) {
    this.body = map.body;
    this.covered = new Array<boolean>(map.blocks.length + 1).fill(false);
    const first = map.slices.find((s) => s !== null);
    const head = first ? this.body.slice(0, first.start) : this.body;
    this.leading = isBlank(head) ? head : "";
  }

  // Step 1: the map index of the block unchanged, or -1.
  match(node: Node): number {
    for (let k = this.searchFrom; k < this.map.blocks.length; k++) if (blocksEqual(this.map.blocks[k]!, node)) return k;
    return -1;
  }

  // Step 1: the block as the map's next block edited, and its text; null
  // when it is not (another type, a block without source, or a block put
  // before the old one, which follows it unchanged).
  rewrite(node: Node, next: Node | undefined): { at: number; text: string } | null {
    if (this.mode === "apart" || isEmptyParagraph(node)) return null;
    const k = this.searchFrom;
    const old = this.map.blocks[k];
    const slice = this.map.slices[k];
    const after = this.map.blocks[k + 1];
    const inserted = !!old && !!next && blocksEqual(old, next) && !(after && blocksEqual(after, next));
    if (!old || !slice || old.type !== node.type || inserted) return null;
    const source = this.body.slice(slice.start, slice.end);
    const patches = this.mode === "patch" || this.mode === "neighbour";
    const text =
      this.earlier.get(node) ??
      (patches
        ? patchedOnce(this.patched, node, () =>
            rewriteBlock(this.ctx, old, source, node, definitionsOf(this.ctx, this.map)),
          )
        : null) ??
      serializeBlock(this.ctx, node);
    return { at: k, text };
  }

  // Step 2.
  writeNew(node: Node): void {
    const text = this.earlier.get(node) ?? serializeBlock(this.ctx, node);
    this.reviseLast();
    this.out += this.separator();
    const start = this.out.length;
    this.out += text;
    this.push(node, isEmptyParagraph(node) ? null : { start, end: this.out.length }, text);
    this.touched.push(this.blocks.length - 1);
    this.contiguous = false;
    this.lastFromSource = false;
  }

  // Step 3.
  carryUnsliced(node: Node, j: number): void {
    this.searchFrom = j + 1;
    if (isEmptyParagraph(node)) this.pendingEmpty++;
    this.push(node, null, null);
  }

  // Step 4.
  writeFromMap(node: Node, j: number, rewritten: string | null): void {
    const { map, body } = this;
    const slice = map.slices[j]!;
    this.searchFrom = j + 1;
    const prevSlice = this.lastReused >= 0 ? map.slices[this.lastReused]! : null;
    const directly = !!prevSlice && this.contiguous && !map.slices.slice(this.lastReused + 1, j).some((s) => s);
    if (rewritten !== null && directly) this.reviseLast();
    if (directly) {
      this.pendingEmpty = 0;
      this.out += body.slice(prevSlice.end, slice.start);
      this.cover(this.lastReused + 1, j);
    } else if (this.out === "" && this.lastReused < 0 && map.slices.slice(0, j).every((s) => s === null)) {
      this.pendingEmpty = 0;
      this.out += body.slice(0, slice.start);
      this.cover(0, j);
    } else {
      this.out += this.separator();
      this.touched.push(this.blocks.length);
    }
    if (rewritten !== null) this.touched.push(this.blocks.length);
    const start = this.out.length;
    const text = rewritten ?? body.slice(slice.start, slice.end);
    this.out += text;
    this.push(node, { start, end: this.out.length }, text);
    this.lastReused = j;
    this.contiguous = true;
    this.lastFromSource = rewritten === null;
  }

  // Step 5.
  writeTail(): void {
    const { map, body } = this;
    const lastSliced = map.slices.findLastIndex((s) => s !== null);
    const tail = lastSliced >= 0 ? body.slice(map.slices[lastSliced]!.end) : body;
    const end = map.blocks.length;
    if (this.lastReused === lastSliced && this.lastReused >= 0 && this.contiguous) {
      this.out += tail;
      this.cover(this.lastReused + 1, end);
    } else {
      this.out += isBlank(tail) && tail.includes("\n") ? tail : "\n";
      this.covered[end] = isBlank(tail) || this.covered[end]!;
    }
    if (isBlank(this.out)) this.out = isBlank(body) ? body : "";
  }

  // Step 6: source text between blocks that was neither copied nor blank.
  lostText(): boolean {
    const { map, body } = this;
    let prevEnd = 0;
    for (let k = 0; k <= map.blocks.length; k++) {
      const s = k < map.blocks.length ? map.slices[k] : { start: body.length, end: body.length };
      if (!s) continue;
      if (!this.covered[k] && !isBlank(body.slice(prevEnd, s.start))) return true;
      prevEnd = s.end;
    }
    return false;
  }

  result(): Attempt {
    return { text: this.out, blocks: this.blocks, slices: this.slices, touched: this.touched, texts: this.texts };
  }

  private push(node: Node, slice: Slice | null, text: string | null): void {
    this.blocks.push(node);
    this.slices.push(slice);
    this.texts.push(text);
  }

  private cover(from: number, to: number): void {
    for (let k = from; k <= to; k++) this.covered[k] = true;
  }

  // Blank lines before a block not copied with its source gap.
  private separator(): string {
    const sep =
      this.out === ""
        ? this.pendingEmpty > 0
          ? "\n\n".repeat(this.pendingEmpty)
          : this.leading
        : "\n\n" + "\n\n".repeat(this.pendingEmpty);
    this.pendingEmpty = 0;
    return sep;
  }

  // In "neighbour" mode, the block copied last from its source is written
  // anew (a fence or HTML block left open must be closed before another).
  private reviseLast(): void {
    if (this.mode !== "neighbour" || !this.contiguous || !this.lastFromSource) return;
    const i = this.blocks.length - 1;
    const s = this.slices[i];
    if (!s) return;
    const block = this.blocks[i]!;
    const source = this.out.slice(s.start, s.end);
    const text = serializedOf(this.ctx, block, codeFormsIn(this.ctx, block, source));
    if (text === source) return;
    this.out = this.out.slice(0, s.start) + text;
    this.slices[i] = { start: s.start, end: this.out.length };
    this.texts[i] = text;
    this.touched.push(i);
    this.lastFromSource = false;
  }
}

// A link reference or footnote definition (also in a quote or a list, its
// label over lines) changes how text far from it parses, which a parse of
// the edited region alone cannot see.
const DEFINITION = /^[ \t>*+\-\d.)]*\[(?:[^\\[\]]|\\[\s\S]){1,999}\]:/m;

function verify(ctx: Ctx, map: BlockMap, a: Attempt): boolean {
  if (a.text === map.body) return true;
  // Only the edited blocks and their neighbours are parsed again, with the
  // note's definitions after them; a whole parse on every save was most of
  // the typing cost of mid-sized notes. When the write adds or drops a
  // definition, text far from it may read otherwise: then all is read.
  const context = definitionsOf(ctx, map);
  const local =
    map.body.length >= LARGE_BODY || (context ? sameDefinitions(ctx, context, a.blocks) : !DEFINITION.test(a.text));
  if (local && a.touched.length > 0) {
    let first = Math.max(0, Math.min(...a.touched) - 1);
    let last = Math.min(a.blocks.length - 1, Math.max(...a.touched) + 1);
    while (first > 0 && !a.slices[first]) first--;
    while (last < a.blocks.length - 1 && !a.slices[last]) last++;
    const from = a.slices[first]?.start ?? 0;
    const to = a.slices[last]?.end ?? a.text.length;
    const parsed = parseInContext(ctx, a.text.slice(from, to), context);
    // Leading empty paragraphs of the region stand for blank lines that the
    // region may or may not begin with.
    const theirs = dropLeadingEmpty(parsed);
    const ours = dropLeadingEmpty(dropTrailingEmpty(a.blocks.slice(first, last + 1)));
    return theirs.length === ours.length && theirs.every((b, i) => sameBlock(b, ours[i]!));
  }
  const parsed = dropTrailingEmpty(parseBlocks(ctx, a.text));
  const ours = dropTrailingEmpty(a.blocks);
  return parsed.length === ours.length && parsed.every((b, i) => sameBlock(b, ours[i]!));
}

// Serialises a document through the map. `keepMap` leaves the map as it was
// (for a one-off read of the current text).
export function serializeThroughMap(
  ctx: Ctx,
  map: BlockMap | null,
  doc: Node,
  earlier: WeakMap<Node, string>,
  keepMap = false,
): SerializeResult {
  // An edited block is patched once for all the modes that patch it.
  const patched = new Map<Node, string | null>();
  for (const mode of map ? (["patch", "neighbour", "in-place", "apart"] as const) : []) {
    const a = attempt(ctx, map!, doc, earlier, mode, patched);
    if (a && verify(ctx, map!, a)) {
      a.blocks.forEach((b, i) => {
        const t = a.texts[i];
        if (t != null && !earlier.has(b)) earlier.set(b, t);
      });
      const next = keepMap ? map : { body: a.text, blocks: a.blocks, slices: a.slices };
      return { markdown: a.text, kind: "per-block", map: next };
    }
  }
  const markdown = serializeWhole(ctx, doc);
  if (keepMap) return { markdown, kind: "whole", map };
  return { markdown, kind: "whole", map: buildMap(ctx, markdown, dropTrailingEmpty(topBlocks(doc)), false) };
}
