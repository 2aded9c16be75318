// Math blocks, display-math paragraphs and diagram fences drawn as block
// widgets, built per piece for the pieces near the viewport only.
import {
  EditorSelection,
  StateEffect,
  StateField,
  type EditorState,
  type Extension,
  type Range,
  type Text,
} from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { carryReadPieces, pieceAt, pieceIndexField, pieceRange, pieceTree, touchedPieces } from "../pieces";
import { fenceInfo } from "./build";
import { renderBlockBody, type BlockKind } from "./blockRender";
import { adoptBlockEditor, openBlockEditor } from "../blocks/blockEditing";
import { leavesOf, type ChainNode, type Leaf } from "./leaves";
import { plainEdit } from "./patch";
import { gapBetween } from "./spacing";

class BlockWidget extends WidgetType {
  constructor(
    readonly kind: BlockKind,
    readonly body: string,
    readonly gap: number,
    readonly quote: number,
    readonly indent: number,
    readonly nodeName: string,
    readonly length: number,
  ) {
    super();
  }
  eq(o: BlockWidget) {
    return (
      o.kind === this.kind &&
      o.body === this.body &&
      o.gap === this.gap &&
      o.quote === this.quote &&
      o.indent === this.indent &&
      o.length === this.length
    );
  }
  get estimatedHeight() {
    return this.gap + (this.kind === "math" ? 64 : 240);
  }
  toDOM(view: EditorView) {
    const el = document.createElement("div");
    el.className = `ln-block ln-block--${this.nodeName}${this.quote ? ` ln-q${Math.min(this.quote, 3)}` : ""}`;
    el.style.setProperty("--gap", `${this.gap}px`);
    el.style.setProperty("--quote", String(this.quote));
    el.style.setProperty("--indent", String(this.indent));
    el.dataset.length = String(this.length);
    el.appendChild(renderBlockBody(this.kind, this.body));
    // A press on the figure edits its source; beside it, the caret goes before the block.
    el.addEventListener("mousedown", (e) => {
      const target = e.target as HTMLElement;
      if (e.button !== 0 || target.closest(".source-block-editor")) return;
      e.preventDefault();
      const from = view.posAtDOM(el);
      if (target.closest(".lirn-math, .lirn-mermaid, .lirn-svg"))
        openBlockEditor(view, el, { from, to: from + this.length, kind: this.kind, body: this.body });
      else {
        view.dispatch({ selection: EditorSelection.cursor(from), userEvent: "select.pointer" });
        view.focus();
      }
    });
    queueMicrotask(() => {
      if (el.isConnected) adoptBlockEditor(view, el, view.posAtDOM(el));
    });
    return el;
  }
  ignoreEvent() {
    return true;
  }
}

// The body of a block without its container prefixes and fences.
function bodyOf(doc: Text, leaf: Leaf, kind: BlockKind): string {
  const first = doc.lineAt(leaf.from);
  const last = doc.lineAt(Math.max(leaf.from, leaf.to - 1));
  if (leaf.name === "Paragraph") return doc.sliceString(leaf.from, leaf.to).trim().slice(2, -2);
  const lines: string[] = [];
  for (let n = first.number + 1; n <= last.number; n++) lines.push(doc.line(n).text.replace(/^(?:[ \t]*>[ \t]?)*/, ""));
  const closing = kind === "math" ? /^\s*\${2,}\s*$/ : /^\s*(`{3,}|~{3,})\s*$/;
  if (lines.length && closing.test(lines[lines.length - 1]!)) lines.pop();
  return lines.join("\n");
}

function kindOf(leaf: Leaf, doc: Text): BlockKind | null {
  if (leaf.name === "BlockMath" || leaf.chain[leaf.chain.length - 1]!.displayMath) return "math";
  if (leaf.name === "FencedCode") {
    const info = fenceInfo(leaf.node, doc, leaf.offset);
    if (info === "mermaid" || info === "svg") return info;
  }
  return null;
}

function piecesDecorations(state: EditorState, i: number): Range<Decoration>[] {
  const index = state.field(pieceIndexField);
  const doc = state.doc;
  const out: Range<Decoration>[] = [];
  let prev: readonly ChainNode[] | null = null;
  for (const leaf of leavesOf(pieceTree(state, i), index.starts[i]!)) {
    const kind = kindOf(leaf, doc);
    if (kind) {
      const from = doc.lineAt(leaf.from).from;
      const to = doc.lineAt(Math.max(leaf.from, leaf.to - (doc.sliceString(leaf.to - 1, leaf.to) === "\n" ? 1 : 0))).to;
      const quote = leaf.chain.filter((n) => n.name === "Blockquote").length;
      const indent = leaf.chain.filter((n) => n.name === "ListItem").length;
      const nodeName = kind === "math" ? "BlockMath" : "FencedCode";
      const widget = new BlockWidget(
        kind,
        bodyOf(doc, leaf, kind),
        gapBetween(prev, leaf.chain),
        quote,
        indent,
        nodeName,
        to - from,
      );
      out.push(Decoration.replace({ widget, block: true }).range(from, to));
    }
    prev = leaf.chain;
  }
  return out;
}

interface BlockState {
  deco: DecorationSet;
  read: Set<number>;
}

const addPieces = StateEffect.define<{ starts: number[]; ranges: Range<Decoration>[] }>();

const blockField = StateField.define<BlockState>({
  create: () => ({ deco: Decoration.none, read: new Set() }),
  update(value, tr) {
    let { deco, read } = value;
    if (tr.docChanged && plainEdit(tr.startState, tr.state, tr.changes)) {
      // Typing inside one paragraph or heading: no widget was touched, each only moves.
      deco = deco.map(tr.changes);
      read = new Set([...read].map((s) => tr.changes.mapPos(s, -1)));
    } else if (tr.docChanged) {
      const index = tr.state.field(pieceIndexField);
      const touched = touchedPieces(index, tr.changes);
      const dropRanges = [...touched].map((i) => pieceRange(index, i, tr.state.doc));
      deco = deco.map(tr.changes).update({
        filter: (from, to) =>
          to > from && !dropRanges.some((r) => from < r.to && to > r.from) && !changedOverlap(tr.changes, from, to),
      });
      const carried = carryReadPieces(read, tr.changes, index, touched);
      const ranges = carried.again.flatMap((i) => piecesDecorations(tr.state, i));
      if (ranges.length) deco = deco.update({ add: ranges, sort: true });
      read = carried.next;
    }
    for (const e of tr.effects) {
      if (!e.is(addPieces)) continue;
      read = new Set(read);
      for (const s of e.value.starts) read.add(s);
      deco = deco.update({ add: e.value.ranges, sort: true });
    }
    return deco === value.deco && read === value.read ? value : { deco, read };
  },
  provide: (f) => EditorView.decorations.from(f, (v) => v.deco),
});

function changedOverlap(changes: import("@codemirror/state").ChangeSet, from: number, to: number): boolean {
  let hit = false;
  changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
    if (fromB <= to && toB >= from) hit = true;
  });
  return hit;
}

// Asks for the pieces around the viewport that have no widgets yet.
const requester = ViewPlugin.fromClass(
  class {
    pending = false;
    constructor(readonly view: EditorView) {
      this.request();
    }
    update(u: ViewUpdate) {
      if (u.docChanged || u.viewportChanged) this.request();
    }
    request() {
      if (this.pending) return;
      this.pending = true;
      queueMicrotask(() => {
        this.pending = false;
        const view = this.view;
        const state = view.state;
        const index = state.field(pieceIndexField);
        const { read } = state.field(blockField);
        const lo = Math.max(0, pieceAt(index, view.viewport.from) - 1);
        const hi = Math.min(index.starts.length - 1, pieceAt(index, view.viewport.to) + 1);
        const starts: number[] = [];
        const ranges: Range<Decoration>[] = [];
        for (let i = lo; i <= hi; i++) {
          if (read.has(index.starts[i]!)) continue;
          starts.push(index.starts[i]!);
          ranges.push(...piecesDecorations(state, i));
        }
        if (starts.length) view.dispatch({ effects: addPieces.of({ starts, ranges }) });
      });
    }
  },
);

export function blockWidgetsExtension(): Extension {
  return [blockField, requester];
}

export interface BlockAt {
  from: number;
  to: number;
  kind: BlockKind;
  body: string;
}

// The math or diagram block widget that covers or touches `pos`, if drawn.
export function blockWidgetAt(state: EditorState, pos: number): BlockAt | null {
  const field = state.field(blockField, false);
  if (!field) return null;
  let found: BlockAt | null = null;
  field.deco.between(pos, pos, (from, to, deco) => {
    const w = deco.spec.widget;
    if (w instanceof BlockWidget) {
      found = { from, to, kind: w.kind, body: w.body };
      return false;
    }
    return undefined;
  });
  return found;
}
