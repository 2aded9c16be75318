// Block widgets built per piece, for the pieces near the viewport only: a
// field holds the widgets and which pieces were read, and a requester reads
// the pieces around the viewport that have none yet. Each kind of block
// widget (math and diagrams, tables) gives only how a piece's widgets are made.
import {
  StateEffect,
  StateField,
  type ChangeSet,
  type EditorState,
  type Extension,
  type Range,
  type StateEffectType,
  type Text,
  type Transaction,
} from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { carryReadPieces, pieceAt, pieceIndexField, pieceRange, touchedPieces } from "../pieces";
import type { ChainNode, Leaf } from "./leaves";
import { plainEdit } from "./patch";

export interface PieceWidgetState {
  deco: DecorationSet;
  // The starts of the pieces whose widgets are in `deco`.
  read: Set<number>;
}

export interface PieceWidgetSpec {
  // The widget decorations of piece `i`.
  build(state: EditorState, i: number): Range<Decoration>[];
  // A change that only moves the widgets, besides typing inside one paragraph or heading.
  onlyMoves?(tr: Transaction): boolean;
  // Drop a widget that any change touches, not only those in touched pieces.
  dropChanged?: boolean;
  // An effect holding a position: the piece there is read again.
  reread?: StateEffectType<number>;
}

function changedOverlap(changes: ChangeSet, from: number, to: number): boolean {
  let hit = false;
  changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
    if (fromB <= to && toB >= from) hit = true;
  });
  return hit;
}

export function pieceWidgets(spec: PieceWidgetSpec): {
  field: StateField<PieceWidgetState>;
  extension: Extension;
} {
  const addPieces = StateEffect.define<{ starts: number[]; ranges: Range<Decoration>[] }>();

  const field = StateField.define<PieceWidgetState>({
    create: () => ({ deco: Decoration.none, read: new Set() }),
    update(value, tr) {
      let { deco, read } = value;
      if (tr.docChanged && (spec.onlyMoves?.(tr) || plainEdit(tr.startState, tr.state, tr.changes))) {
        // No widget was touched: each only moves.
        deco = deco.map(tr.changes);
        read = new Set([...read].map((s) => tr.changes.mapPos(s, -1)));
      } else if (tr.docChanged) {
        const index = tr.state.field(pieceIndexField);
        const touched = touchedPieces(index, tr.changes);
        const drop = [...touched].map((i) => pieceRange(index, i, tr.state.doc));
        // A widget whose whole source was deleted maps to an empty range at an edge of its piece,
        // which no overlap test catches: drop it too, or its old drawing stays over the new text.
        deco = deco.map(tr.changes).update({
          filter: (from, to) =>
            to > from &&
            !drop.some((r) => from < r.to && to > r.from) &&
            !(spec.dropChanged && changedOverlap(tr.changes, from, to)),
        });
        const carried = carryReadPieces(read, tr.changes, index, touched);
        const ranges = carried.again.flatMap((i) => spec.build(tr.state, i));
        if (ranges.length) deco = deco.update({ add: ranges, sort: true });
        read = carried.next;
      }
      for (const e of tr.effects) {
        if (spec.reread && e.is(spec.reread)) {
          const index = tr.state.field(pieceIndexField);
          const r = pieceRange(index, pieceAt(index, e.value), tr.state.doc);
          deco = deco.update({ filter: (from, to) => !(from < r.to && to > r.from) });
          read = new Set([...read].filter((s) => s !== r.from));
          continue;
        }
        if (!e.is(addPieces)) continue;
        read = new Set(read);
        for (const s of e.value.starts) read.add(s);
        deco = deco.update({ add: e.value.ranges, sort: true });
      }
      return deco === value.deco && read === value.read ? value : { deco, read };
    },
    provide: (f) => EditorView.decorations.from(f, (v) => v.deco),
  });

  const rereads = (u: ViewUpdate) =>
    !!spec.reread && u.transactions.some((tr) => tr.effects.some((e) => e.is(spec.reread!)));

  // Asks for the pieces around the viewport that have no widgets yet.
  const requester = ViewPlugin.fromClass(
    class {
      pending = false;
      constructor(readonly view: EditorView) {
        this.request();
      }
      update(u: ViewUpdate) {
        if (u.docChanged || u.viewportChanged || rereads(u)) this.request();
      }
      request() {
        if (this.pending) return;
        this.pending = true;
        queueMicrotask(() => {
          this.pending = false;
          const { view } = this;
          const state = view.state;
          const index = state.field(pieceIndexField);
          const { read } = state.field(field);
          const lo = Math.max(0, pieceAt(index, view.viewport.from) - 1);
          const hi = Math.min(index.starts.length - 1, pieceAt(index, view.viewport.to) + 1);
          const starts: number[] = [];
          const ranges: Range<Decoration>[] = [];
          for (let i = lo; i <= hi; i++) {
            if (read.has(index.starts[i]!)) continue;
            starts.push(index.starts[i]!);
            ranges.push(...spec.build(state, i));
          }
          if (starts.length) view.dispatch({ effects: addPieces.of({ starts, ranges }) });
        });
      }
    },
  );

  return { field, extension: [field, requester] };
}

// The whole lines a leaf block covers, without the line break after it.
export function blockLines(doc: Text, leaf: Leaf): { from: number; to: number } {
  const from = doc.lineAt(leaf.from).from;
  const to = doc.lineAt(Math.max(leaf.from, leaf.to - (doc.sliceString(leaf.to - 1, leaf.to) === "\n" ? 1 : 0))).to;
  return { from, to };
}

// How deep a leaf block sits in quotes and in list items.
export function nesting(chain: readonly ChainNode[]): { quote: number; indent: number } {
  return {
    quote: chain.filter((n) => n.name === "Blockquote").length,
    indent: chain.filter((n) => n.name === "ListItem").length,
  };
}

// The outer element of a block widget: its spacing and nesting as CSS variables.
export function blockFrame(nodeName: string, gap: number, quote: number, indent: number): HTMLDivElement {
  const el = document.createElement("div");
  el.className = `ln-block ln-block--${nodeName}${quote ? ` ln-q${Math.min(quote, 3)}` : ""}`;
  el.style.setProperty("--gap", `${gap}px`);
  el.style.setProperty("--quote", String(quote));
  el.style.setProperty("--indent", String(indent));
  return el;
}
