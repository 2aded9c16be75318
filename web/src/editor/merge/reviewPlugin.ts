// The rich editor's merge review: the review model over ProseMirror, its
// places mapped through every edit, with their marks in the text and the
// card actions.
import { DOMSerializer, Fragment, type Node, type NodeType } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { closeHistory, undoDepth } from "@milkdown/kit/prose/history";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";
import type { CardDescription, Choice } from "../../stores/conflictReview";
import { MARKER_END, MARKER_NEW, MARKER_YOURS } from "./markers";
import * as model from "./reviewModel";
import { reviewActions, ReviewSession, type ReviewDriver } from "./reviewSession";

export const conflictReviewKey = new PluginKey<ReviewState>("lirn-conflict-review");

export interface ReviewHunk {
  id: number;
  from: number;
  to: number;
  theirs: Node[];
  paragraphs: boolean;
}

export interface ReviewChange {
  id: number;
  from: number;
  to: number;
  before: Node[];
  inline: boolean;
}

// A change put back by the user, kept so that undo lists it again.
interface PutBack {
  change: ReviewChange;
  from: number;
  to: number;
  depth: number;
}

export interface ReviewState extends model.Review<ReviewHunk, ReviewChange> {
  merged: boolean;
  putBacks: PutBack[];
  relisted: PutBack[];
  // the document before the automatic merge, for "Undo"
  beforeMerge: Node | null;
}

export type ReviewMeta =
  | model.ReviewCommand
  | { type: "open"; places: ReviewHunk[]; changes: ReviewChange[]; beforeMerge: Node | null; hold: model.HoldMode }
  | { type: "keepBoth" };

const empty = (): ReviewState => ({
  ...model.emptyReview<ReviewHunk, ReviewChange>(),
  merged: false,
  putBacks: [],
  relisted: [],
  beforeMerge: null,
});

export const reviewOf = (state: EditorState): ReviewState | undefined => conflictReviewKey.getState(state);

function mapRange<T extends { from: number; to: number }>(tr: Transaction, r: T): T {
  const from = tr.mapping.map(r.from, 1);
  const to = Math.max(from, tr.mapping.map(r.to, -1));
  return from === r.from && to === r.to ? r : { ...r, from, to };
}

interface HistoryMeta {
  redo: boolean;
  historyState: { done: { eventCount: number } };
}

// Put-back changes follow undo and redo as decisions do: undone, a change
// is listed again; redone, it is put back again.
function relistPutBacks(s: ReviewState, depth: number, redo: boolean): ReviewState {
  if (!redo) {
    const [relist, putBacks] = model.deeperThan(s.putBacks, depth);
    const listed = relist.map((p) => ({ ...p.change, from: p.from, to: p.to }));
    return relist.length === 0
      ? s
      : { ...s, putBacks, relisted: [...s.relisted, ...relist], changes: model.byFrom([...s.changes, ...listed]) };
  }
  const [relisted, drop] = model.deeperThan(s.relisted, depth);
  const ids = new Set(drop.map((p) => p.change.id));
  return drop.length === 0
    ? s
    : { ...s, changes: s.changes.filter((c) => !ids.has(c.id)), relisted, putBacks: [...s.putBacks, ...drop] };
}

function applyReview(tr: Transaction, prev: ReviewState): ReviewState {
  let s: ReviewState = { ...prev, event: null };
  if (tr.docChanged) {
    s.places = s.places.map((h) => mapRange(tr, h));
    s.changes = s.changes.map((c) => mapRange(tr, c));
    s.settled = s.settled.map((d) => mapRange(tr, d));
    s.undone = s.undone.map((d) => mapRange(tr, d));
    s.putBacks = s.putBacks.map((p) => mapRange(tr, p));
    s.relisted = s.relisted.map((p) => mapRange(tr, p));
  }
  const meta = tr.getMeta(conflictReviewKey) as ReviewMeta | undefined;
  const history = tr.getMeta("history$") as HistoryMeta | undefined;
  if (history) {
    const depth = history.historyState.done.eventCount;
    s = history.redo ? model.redoDecisions(s, depth) : model.undoDecisions(s, depth);
    s = relistPutBacks(s, depth, history.redo);
  } else if (tr.docChanged && !meta) {
    s.undone = [];
    s.relisted = [];
  }
  if (tr.docChanged && !meta && s.merged) s.merged = false;
  if (meta) s = applyMeta(s, meta);
  const caretAt =
    tr.selectionSet || tr.docChanged ? { head: tr.selection.head, moved: tr.selectionSet && !meta } : null;
  return model.settle(s, caretAt);
}

function applyMeta(s: ReviewState, meta: ReviewMeta): ReviewState {
  switch (meta.type) {
    case "open": {
      // Old places that the new edits did not touch stay open.
      const r = model.openReview(s, meta, (h, n) => n.from < h.to && h.from < n.to);
      return {
        ...r,
        settled: r.places.length > 0 ? s.settled : [],
        merged: r.places.length === 0 && meta.changes.length > 0,
        beforeMerge: meta.beforeMerge,
      };
    }
    case "keepBoth":
      return { ...empty(), changes: s.changes, event: "closed" };
    case "dropChange": {
      const change = s.changes.find((c) => c.id === meta.id);
      return {
        ...model.applyCommand(s, meta, empty),
        putBacks:
          change && meta.putBack !== null
            ? [...s.putBacks, { change, from: change.from, to: change.to, depth: meta.putBack }]
            : s.putBacks,
        relisted: meta.putBack !== null ? [] : s.relisted,
      };
    }
    default:
      return model.applyCommand(s, meta, empty);
  }
}

// --- marks in the text ---

function blocksIn(doc: Node, from: number, to: number, attrs: Record<string, string>, out: Decoration[]): void {
  let pos = from;
  while (pos < to) {
    const n = doc.nodeAt(pos);
    if (!n) break;
    out.push(Decoration.node(pos, pos + n.nodeSize, attrs));
    pos += n.nodeSize;
  }
}

function note(className: string, text: string): () => HTMLElement {
  return () => {
    const el = document.createElement("div");
    el.className = className;
    el.contentEditable = "false";
    el.textContent = text;
    return el;
  };
}

function previewWidget(nodes: Node[], className: string, emptyText: string): (view: EditorView) => HTMLElement {
  return (view) => {
    if (nodes.length === 0) return note(`${className} lirn-conflict--deleted`, emptyText)();
    const el = document.createElement("div");
    el.className = className;
    el.contentEditable = "false";
    el.appendChild(DOMSerializer.fromSchema(view.state.schema).serializeFragment(Fragment.from(nodes)));
    return el;
  };
}

function decorations(state: EditorState): DecorationSet {
  const s = reviewOf(state);
  if (!s || (s.places.length === 0 && !s.showing)) return DecorationSet.empty;
  const out: Decoration[] = [];
  const doc = state.doc;
  for (const h of s.places) {
    const active = h.id === s.active;
    const cls = `lirn-conflict${active ? " lirn-conflict--active" : ""}`;
    const previewing = s.preview === h.id;
    if (previewing)
      out.push(
        Decoration.widget(
          h.from,
          previewWidget(h.theirs, "lirn-conflict lirn-conflict--active lirn-conflict--preview", model.PREVIEW_DELETES),
          { side: -1, key: `p${h.id}` },
        ),
      );
    if (h.from === h.to) {
      if (!previewing)
        out.push(
          Decoration.widget(h.from, note(`${cls} lirn-conflict--deleted`, model.DELETED_PLACE), {
            side: -1,
            key: `d${h.id}`,
            ignoreSelection: true,
          }),
        );
    } else
      blocksIn(
        doc,
        h.from,
        h.to,
        { class: `${cls}${previewing ? " lirn-conflict--previewed" : ""}`, "data-conflict": String(h.id) },
        out,
      );
  }
  if (s.showing)
    for (const c of s.changes) {
      const cls = `lirn-change${c.id === s.active ? " lirn-change--active" : ""}`;
      const previewing = s.preview === c.id;
      if (previewing)
        out.push(
          Decoration.widget(
            c.from,
            previewWidget(c.before, "lirn-change lirn-change--active lirn-conflict--preview", model.PREVIEW_NEW),
            { side: -1, key: `p${c.id}` },
          ),
        );
      if (c.from === c.to) {
        if (!previewing)
          out.push(
            Decoration.widget(c.from, note(`${cls} lirn-conflict--deleted`, model.DELETED_CHANGE), {
              side: -1,
              key: `d${c.id}`,
            }),
          );
      } else
        blocksIn(
          doc,
          c.from,
          c.to,
          { class: `${cls}${previewing ? " lirn-conflict--previewed" : ""}`, "data-conflict": String(c.id) },
          out,
        );
    }
  return DecorationSet.create(doc, out);
}

// --- edits ---

const nodesIn = (doc: Node, from: number, to: number): Node[] => {
  const out: Node[] = [];
  doc.slice(from, to).content.forEach((n) => out.push(n));
  return out;
};

// A paragraph holding one marker comment, wrapped as the place's parent needs.
function markerBlock(state: EditorState, at: number, marker: string): Node {
  const schema = state.schema;
  const html = schema.nodes["html"] as NodeType;
  let node = schema.nodes["paragraph"]!.create(null, html.create({ value: marker }));
  const parent = state.doc.resolve(at).parent;
  const wrap = parent.type.contentMatch.findWrapping(node.type);
  for (const type of [...(wrap ?? [])].reverse()) node = type.create(null, node);
  return node;
}

function markerForm(state: EditorState, h: ReviewHunk): Node[] {
  const mine = nodesIn(state.doc, h.from, h.to);
  return [
    markerBlock(state, h.from, MARKER_YOURS),
    ...mine,
    markerBlock(state, h.from, MARKER_NEW),
    ...h.theirs,
    markerBlock(state, h.from, MARKER_END),
  ];
}

function decideInto(tr: Transaction, h: ReviewHunk, choice: Choice): void {
  const from = tr.mapping.map(h.from, 1);
  const to = Math.max(from, tr.mapping.map(h.to, -1));
  if (choice === "theirs") tr.replaceWith(from, to, h.theirs);
  else if (choice === "both") tr.insert(to, h.theirs);
  else tr.replaceWith(from, to, nodesIn(tr.doc, from, to));
}

// The document as a held save writes it: theirs, or both versions between
// markers, in every undecided place.
export function heldDocument(state: EditorState): Node {
  const s = reviewOf(state);
  if (!s || s.places.length === 0) return state.doc;
  const tr = state.tr;
  for (const h of [...s.places].sort((a, b) => b.from - a.from)) {
    if (s.hold === "markers") tr.replaceWith(h.from, h.to, markerForm(state, h));
    else tr.replaceWith(h.from, h.to, h.theirs);
  }
  return tr.doc;
}

export interface ReviewPluginOptions {
  filePath: string;
  // the review ended with every place decided: write the note at once
  onSettled: () => void;
  // the file text a held save writes, null once the editor is gone
  heldText: (view: EditorView) => string | null;
}

export function createConflictReviewPlugin(options: ReviewPluginOptions): Plugin<ReviewState> {
  return new Plugin<ReviewState>({
    key: conflictReviewKey,
    state: {
      init: empty,
      apply: (tr, value) => applyReview(tr, value),
    },
    props: {
      decorations,
      handleClick(view, pos) {
        const s = reviewOf(view.state);
        if (!s) return false;
        const list = [...s.places, ...(s.showing ? s.changes : [])];
        const hit = list.find((r) => r.from < pos && pos < r.to);
        if (hit) dispatchMeta(view, { type: "activate", id: hit.id, card: true });
        return false;
      },
      handleKeyDown(view, event) {
        if (event.key !== "Escape" || !model.closesCard(reviewOf(view.state))) return false;
        dispatchMeta(view, { type: "card", id: null });
        return true;
      },
    },
    view(view) {
      return new ReviewView(view, options);
    },
  });
}

const dispatchMeta = (view: EditorView, meta: ReviewMeta) =>
  view.dispatch(view.state.tr.setMeta(conflictReviewKey, meta));

class ReviewView implements ReviewDriver<ReviewHunk, ReviewChange> {
  private readonly session: ReviewSession;

  constructor(
    private view: EditorView,
    options: ReviewPluginOptions,
  ) {
    this.session = new ReviewSession({
      filePath: options.filePath,
      actions: reviewActions(this),
      openPlaces: () => this.review()?.places.length ?? 0,
      close: () => this.send({ type: "close" }),
      heldText: () => options.heldText(this.view),
      onSettled: options.onSettled,
    });
  }

  update(view: EditorView, prev: EditorState): void {
    this.view = view;
    const s = reviewOf(view.state);
    const was = reviewOf(prev);
    if (!s || s === was) return;
    this.session.update(s, was, {
      paragraphs: { place: (h) => h.paragraphs, change: (c) => this.isParagraphs(c) },
      mergeLost: !!was?.merged && !s.merged,
    });
  }

  heldText(): string | null {
    return this.session.heldText();
  }

  review(): ReviewState | undefined {
    return reviewOf(this.view.state);
  }

  send(cmd: model.ReviewCommand): void {
    dispatchMeta(this.view, cmd);
  }

  private isParagraphs(c: ReviewChange): boolean {
    if (c.from === c.to || this.view.state.doc.resolve(c.from).depth !== 0) return false;
    return nodesIn(this.view.state.doc, c.from, c.to).every((n) => n.type.name === "paragraph");
  }

  decide(ids: number[], choice: Choice): void {
    const s = this.review();
    if (!s) return;
    const hunks = s.places.filter((h) => ids.includes(h.id)).sort((a, b) => b.from - a.from);
    if (hunks.length === 0) return;
    const state = this.view.state;
    const tr = closeHistory(state.tr);
    for (const h of hunks) decideInto(tr, h, choice);
    tr.setMeta(conflictReviewKey, {
      type: "decide",
      ids: hunks.map((h) => h.id),
      depth: undoDepth(state) + 1,
    } satisfies ReviewMeta);
    tr.setMeta("userEvent", "input.choose");
    this.view.dispatch(tr.scrollIntoView());
    this.view.dispatch(closeHistory(this.view.state.tr));
  }

  keepBoth(): void {
    const s = this.review();
    if (!s || s.places.length === 0) return;
    const state = this.view.state;
    const tr = closeHistory(state.tr);
    for (const h of [...s.places].sort((a, b) => b.from - a.from)) tr.replaceWith(h.from, h.to, markerForm(state, h));
    tr.setMeta(conflictReviewKey, { type: "keepBoth" } satisfies ReviewMeta).setMeta("userEvent", "input.keep");
    this.view.dispatch(tr);
    // The markers are the text now.
    this.session.ended();
  }

  undoMerge(): void {
    const s = this.review();
    if (!s?.merged || !s.beforeMerge) return;
    const v = this.view;
    const tr = v.state.tr.replaceWith(0, v.state.doc.content.size, s.beforeMerge.content);
    tr.setMeta("addToHistory", false).setMeta(conflictReviewKey, { type: "close" } satisfies ReviewMeta);
    v.dispatch(tr);
  }

  putBack(id: number): void {
    const c = this.review()?.changes.find((x) => x.id === id);
    if (!c) return;
    const v = this.view;
    const depth = undoDepth(v.state) + 1;
    const tr = closeHistory(v.state.tr).replaceWith(c.from, c.to, c.before);
    tr.setMeta(conflictReviewKey, { type: "dropChange", id, putBack: depth } satisfies ReviewMeta).setMeta(
      "userEvent",
      "input",
    );
    v.dispatch(tr);
    v.dispatch(closeHistory(v.state.tr));
  }

  goTo(r: model.Span): void {
    this.send({ type: "activate", id: r.id, card: true });
    this.scrollTo(r.id);
  }

  private scrollTo(id: number): void {
    const s = this.review();
    const r = [...(s?.places ?? []), ...(s?.changes ?? [])].find((x) => x.id === id);
    if (!r) return;
    try {
      const dom = this.view.nodeDOM(r.from) ?? this.view.domAtPos(r.from).node;
      const el = dom instanceof HTMLElement ? dom : dom?.parentElement;
      if (el && typeof el.scrollIntoView === "function") el.scrollIntoView({ block: "center" });
    } catch {
      // a range at the document's end has no DOM of its own
    }
  }

  describe(id: number): CardDescription | null {
    const s = this.review();
    const found = s && model.find(s, id);
    if (!found) return null;
    const r = found.place ?? found.change;
    let rect: CardDescription["rect"];
    try {
      const top = this.view.coordsAtPos(r.from, 1).top;
      const bottom = this.view.coordsAtPos(r.to, -1).bottom;
      const box = (this.view.dom as HTMLElement).getBoundingClientRect();
      rect = { top, bottom: Math.max(top, bottom), left: box.left, width: box.width };
    } catch {
      rect = null;
    }
    const here = nodesIn(this.view.state.doc, r.from, r.to);
    return found.place
      ? { kind: "conflict", mine: here, theirs: found.place.theirs, rect }
      : { kind: "change", mine: found.change.before, theirs: here, rect };
  }

  destroy(): void {
    this.session.destroy();
  }
}
