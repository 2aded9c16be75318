// The block map ties each top-level block of the editor document to its
// source text in the note's body, so that a save writes untouched blocks back
// byte for byte and serialises only what the user changed.
import { parserCtx, remarkCtx } from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import type { Node } from "@milkdown/kit/prose/model";
import { readTree } from "./fastTransforms";
import { codeFormsOf, type CodeForm } from "../schema/codeForms";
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

export function blocksEqual(a: Node, b: Node): boolean {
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
export function rewriteBlock(
  ctx: Ctx,
  old: Node,
  source: string,
  node: Node,
  context: Context | null = null,
): string | null {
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

// Steps 1-6 of the per-block write; null when it must be abandoned.
function attempt(
  ctx: Ctx,
  map: BlockMap,
  doc: Node,
  earlier: WeakMap<Node, string>,
  mode: Mode,
  patched: Map<Node, string | null>,
): Attempt | null {
  const body = map.body;
  const docBlocks = topBlocks(doc);
  let out = "";
  let searchFrom = 0;
  let lastReused = -1; // map index of the last reused sliced block
  let contiguous = false; // nothing was written since that block
  const covered: boolean[] = new Array(map.blocks.length + 1).fill(false); // gap before map block i (i = length: tail)
  const newBlocks: Node[] = [];
  const newSlices: (Slice | null)[] = [];
  const texts: (string | null)[] = [];
  const touched: number[] = [];
  // Empty paragraphs carried over since the last text written; when the next
  // block is not copied with its source gap, each needs its blank lines.
  let pendingEmpty = 0;
  const separator = () => {
    const sep =
      out === "" ? (pendingEmpty > 0 ? "\n\n".repeat(pendingEmpty) : leading) : "\n\n" + "\n\n".repeat(pendingEmpty);
    pendingEmpty = 0;
    return sep;
  };
  // The block written last came from its source unchanged; in "neighbour"
  // mode it is written anew when a touched block follows it directly.
  let lastFromSource = false;
  const reviseLast = () => {
    if (mode !== "neighbour" || !contiguous || !lastFromSource) return;
    const i = newBlocks.length - 1;
    const s = newSlices[i];
    if (!s) return;
    const block = newBlocks[i]!;
    const source = out.slice(s.start, s.end);
    const text = serializedOf(ctx, block, codeFormsIn(ctx, block, source));
    if (text === source) return;
    out = out.slice(0, s.start) + text;
    newSlices[i] = { start: s.start, end: out.length };
    texts[i] = text;
    touched.push(i);
    lastFromSource = false;
  };
  const leading = (() => {
    const first = map.slices.find((s) => s !== null);
    const head = first ? body.slice(0, first.start) : body;
    return isBlank(head) ? head : "";
  })();

  for (let i = 0; i < docBlocks.length; i++) {
    const node = docBlocks[i]!;
    let j = -1;
    for (let k = searchFrom; k < map.blocks.length; k++) {
      if (blocksEqual(map.blocks[k]!, node)) {
        j = k;
        break;
      }
    }
    const isLast = i === docBlocks.length - 1;
    let rewritten: string | null = null;
    if (j < 0 && mode !== "apart" && !isEmptyParagraph(node)) {
      const k = searchFrom;
      const old = map.blocks[k];
      const next = docBlocks[i + 1];
      const slice = map.slices[k];
      // The block is the old one edited, unless the old one follows it
      // unchanged (a block was put before it).
      const after = map.blocks[k + 1];
      const inserted = !!old && !!next && blocksEqual(old, next) && !(after && blocksEqual(after, next));
      if (old && slice && old.type === node.type && !inserted) {
        const source = body.slice(slice.start, slice.end);
        rewritten =
          earlier.get(node) ??
          (mode === "patch" || mode === "neighbour"
            ? patchedOnce(patched, node, () => rewriteBlock(ctx, old, source, node, definitionsOf(ctx, map)))
            : null) ??
          serializeBlock(ctx, node);
        j = k;
      }
    }
    if (j < 0) {
      if (isLast && isEmptyParagraph(node)) continue;
      const text = earlier.get(node) ?? serializeBlock(ctx, node);
      reviseLast();
      out += separator();
      const start = out.length;
      out += text;
      newBlocks.push(node);
      newSlices.push(isEmptyParagraph(node) ? null : { start, end: out.length });
      texts.push(text);
      touched.push(newBlocks.length - 1);
      contiguous = false;
      lastFromSource = false;
      continue;
    }
    const slice = map.slices[j];
    searchFrom = j + 1;
    if (!slice) {
      if (isEmptyParagraph(node)) pendingEmpty++;
      newBlocks.push(node);
      newSlices.push(null);
      texts.push(null);
      continue;
    }
    const prevSlice = lastReused >= 0 ? map.slices[lastReused]! : null;
    let directly = false;
    if (prevSlice && contiguous) {
      directly = true;
      for (let k = lastReused + 1; k < j; k++) if (map.slices[k]) directly = false;
    }
    if (rewritten !== null && directly) reviseLast();
    if (directly && prevSlice) {
      pendingEmpty = 0;
      out += body.slice(prevSlice.end, slice.start);
      for (let k = lastReused + 1; k <= j; k++) covered[k] = true;
    } else if (out === "" && lastReused < 0 && map.slices.slice(0, j).every((s) => s === null)) {
      pendingEmpty = 0;
      out += body.slice(0, slice.start);
      for (let k = 0; k <= j; k++) covered[k] = true;
    } else {
      out += separator();
      touched.push(newBlocks.length);
    }
    if (rewritten !== null) touched.push(newBlocks.length);
    const start = out.length;
    const text = rewritten ?? body.slice(slice.start, slice.end);
    out += text;
    newBlocks.push(node);
    newSlices.push({ start, end: out.length });
    texts.push(text);
    lastReused = j;
    contiguous = true;
    lastFromSource = rewritten === null;
  }

  const lastMapSliced = (() => {
    for (let k = map.slices.length - 1; k >= 0; k--) if (map.slices[k]) return k;
    return -1;
  })();
  const tail = lastMapSliced >= 0 ? body.slice(map.slices[lastMapSliced]!.end) : body;
  if (lastReused === lastMapSliced && lastReused >= 0 && contiguous) {
    out += tail;
    for (let k = lastReused + 1; k <= map.blocks.length; k++) covered[k] = true;
  } else {
    out += isBlank(tail) && tail.includes("\n") ? tail : "\n";
    covered[map.blocks.length] = isBlank(tail) || covered[map.blocks.length]!;
  }
  if (out === "" || isBlank(out)) out = isBlank(body) ? body : "";

  // Source text between slices that was not copied must be blank, or the
  // write would lose it.
  let prevEnd = 0;
  for (let k = 0; k <= map.blocks.length; k++) {
    const s = k < map.blocks.length ? map.slices[k] : { start: body.length, end: body.length };
    if (!s) continue;
    if (!covered[k] && !isBlank(body.slice(prevEnd, s.start))) return null;
    prevEnd = s.end;
  }
  return { text: out, blocks: newBlocks, slices: newSlices, touched, texts };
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
