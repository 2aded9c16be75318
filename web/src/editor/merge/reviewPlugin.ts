// The rich editor's merge review: undecided places (hunks) and the disk
// changes applied automatically, kept as ranges mapped through every edit,
// with their marks in the text, the card actions and the banner's notice.
import { DOMSerializer, Fragment, type Node, type NodeType } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { closeHistory, undoDepth } from "@milkdown/kit/prose/history";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";
import { getBaseline, holdSaves, isHeld, releaseSaves, useSaveStatusStore } from "../../documents";
import {
  useConflictReviewStore,
  type CardDescription,
  type Choice,
  type ReviewActions,
  type ReviewNotice,
} from "../../stores/conflictReview";
import { MARKER_END, MARKER_NEW, MARKER_YOURS } from "./markers";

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

interface Decided {
  hunk: ReviewHunk;
  from: number;
  to: number;
  depth: number;
}

interface PutBack {
  change: ReviewChange;
  from: number;
  to: number;
  depth: number;
}

export type HoldMode = "theirs" | "markers";

export interface ReviewState {
  hunks: ReviewHunk[];
  settled: Decided[];
  undone: Decided[];
  changes: ReviewChange[];
  showing: boolean;
  active: number | null;
  caret: number | null;
  preview: number | null;
  merged: boolean;
  card: number | null;
  putBacks: PutBack[];
  relisted: PutBack[];
  // the document before the automatic merge, for "Undo"
  beforeMerge: Node | null;
  // what a held save writes for the undecided places
  hold: HoldMode;
  // what the last transaction did, for the view's side effects
  event: "opened" | "decided" | "reopened" | "closed" | "merged" | null;
  decidedCount: number;
}

export type ReviewMeta =
  | { type: "open"; hunks: ReviewHunk[]; changes: ReviewChange[]; beforeMerge: Node | null; hold: HoldMode }
  | { type: "decide"; ids: number[]; depth: number }
  | { type: "keepBoth" }
  | { type: "close" }
  | { type: "activate"; id: number | null; card: boolean }
  | { type: "card"; id: number | null }
  | { type: "preview"; id: number | null }
  | { type: "showing"; on: boolean }
  | { type: "dropChange"; id: number; putBack: number | null };

export const DELETED_PLACE = "You deleted this; the new version changed it.";
export const DELETED_CHANGE = "The new version deleted this.";
export const PREVIEW_DELETES = "The new version deletes this.";
export const PREVIEW_NEW = "This wasn’t here before.";

// One counter for every place and change, so ids never collide.
let nextId = 1;
export const newReviewId = () => nextId++;

const empty = (): ReviewState => ({
  hunks: [],
  settled: [],
  undone: [],
  changes: [],
  showing: false,
  active: null,
  caret: null,
  preview: null,
  merged: false,
  card: null,
  putBacks: [],
  relisted: [],
  beforeMerge: null,
  hold: "theirs",
  event: null,
  decidedCount: 0,
});

export const reviewOf = (state: EditorState): ReviewState | undefined => conflictReviewKey.getState(state);

const byFrom = <T extends { from: number }>(list: T[]) => [...list].sort((a, b) => a.from - b.from);

function mapRange<T extends { from: number; to: number }>(tr: Transaction, r: T): T {
  const from = tr.mapping.map(r.from, 1);
  const to = Math.max(from, tr.mapping.map(r.to, -1));
  return from === r.from && to === r.to ? r : { ...r, from, to };
}

interface HistoryMeta {
  redo: boolean;
  historyState: { done: { eventCount: number } };
}

function inside(list: { id: number; from: number; to: number }[], pos: number): number | null {
  for (const r of list) if (r.from <= pos && pos <= r.to) return r.id;
  return null;
}

function applyReview(tr: Transaction, prev: ReviewState): ReviewState {
  let s: ReviewState = { ...prev, event: null };
  if (tr.docChanged) {
    s.hunks = s.hunks.map((h) => mapRange(tr, h));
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
    if (!history.redo) {
      const reopen = s.settled.filter((d) => d.depth > depth);
      if (reopen.length > 0) {
        s.settled = s.settled.filter((d) => d.depth <= depth);
        s.undone = [...s.undone, ...reopen];
        s.hunks = byFrom([...s.hunks, ...reopen.map((d) => ({ ...d.hunk, from: d.from, to: d.to }))]);
        s.decidedCount = Math.max(0, s.decidedCount - reopen.length);
        s.event = "reopened";
      }
      const relist = s.putBacks.filter((p) => p.depth > depth);
      if (relist.length > 0) {
        s.putBacks = s.putBacks.filter((p) => p.depth <= depth);
        s.relisted = [...s.relisted, ...relist];
        s.changes = byFrom([...s.changes, ...relist.map((p) => ({ ...p.change, from: p.from, to: p.to }))]);
      }
    } else {
      const again = s.undone.filter((d) => d.depth <= depth);
      if (again.length > 0) {
        const ids = new Set(again.map((d) => d.hunk.id));
        const now = s.hunks.filter((h) => ids.has(h.id));
        s.undone = s.undone.filter((d) => d.depth > depth);
        s.hunks = s.hunks.filter((h) => !ids.has(h.id));
        s.settled = [
          ...s.settled,
          ...now.map((h) => ({ hunk: h, from: h.from, to: h.to, depth: again.find((d) => d.hunk.id === h.id)!.depth })),
        ];
        s.decidedCount += now.length;
        s.event = s.hunks.length === 0 ? "decided" : null;
      }
      const drop = s.relisted.filter((p) => p.depth <= depth);
      if (drop.length > 0) {
        const ids = new Set(drop.map((p) => p.change.id));
        s.changes = s.changes.filter((c) => !ids.has(c.id));
        s.relisted = s.relisted.filter((p) => p.depth > depth);
        s.putBacks = [...s.putBacks, ...drop];
      }
    }
  } else if (tr.docChanged && !meta) {
    s.undone = [];
    s.relisted = [];
  }
  if (tr.docChanged && !meta && s.merged) s.merged = false;
  if (meta) s = applyMeta(s, meta);
  // A card follows the caret.
  if (tr.selectionSet || tr.docChanged) {
    const head = tr.selection.head;
    const caret = inside(s.hunks, head) ?? (s.showing ? inside(s.changes, head) : null);
    if (caret !== s.caret) {
      s.caret = caret;
      if (caret !== null && tr.selectionSet && !meta) {
        s.active = caret;
        s.card = caret;
      }
    }
  }
  const ids = new Set([...s.hunks.map((h) => h.id), ...(s.showing ? s.changes.map((c) => c.id) : [])]);
  if (s.card !== null && !ids.has(s.card)) s.card = null;
  if (s.preview !== null && !ids.has(s.preview)) s.preview = null;
  if (s.active !== null && !ids.has(s.active)) s.active = byFrom(s.hunks)[0]?.id ?? null;
  if (s.showing && s.changes.length === 0 && s.hunks.length === 0) s.showing = false;
  return s;
}

function applyMeta(s: ReviewState, meta: ReviewMeta): ReviewState {
  switch (meta.type) {
    case "open": {
      // Old places that the new edits did not touch stay open.
      const hunks = byFrom([
        ...s.hunks.filter((h) => !meta.hunks.some((n) => n.from < h.to && h.from < n.to)),
        ...meta.hunks,
      ]);
      return {
        ...s,
        hunks,
        changes: byFrom([...s.changes, ...meta.changes]),
        settled: hunks.length > 0 ? s.settled : [],
        merged: hunks.length === 0 && meta.changes.length > 0,
        beforeMerge: meta.beforeMerge,
        hold: meta.hold,
        active: hunks[0]?.id ?? null,
        event: hunks.length > 0 ? "opened" : meta.changes.length > 0 ? "merged" : null,
        decidedCount: s.hunks.length > 0 ? s.decidedCount : 0,
      };
    }
    case "decide": {
      const ids = new Set(meta.ids);
      const decided = s.hunks.filter((h) => ids.has(h.id));
      const hunks = s.hunks.filter((h) => !ids.has(h.id));
      const activeFrom = s.hunks.find((h) => h.id === s.active)?.from ?? 0;
      const next = hunks.find((h) => h.from >= activeFrom) ?? hunks[0];
      return {
        ...s,
        hunks,
        settled: [...s.settled, ...decided.map((h) => ({ hunk: h, from: h.from, to: h.to, depth: meta.depth }))],
        undone: [],
        active: next?.id ?? null,
        card: next && s.card !== null ? next.id : null,
        preview: null,
        decidedCount: s.decidedCount + decided.length,
        event: hunks.length === 0 ? "decided" : null,
      };
    }
    case "keepBoth":
      return { ...empty(), changes: s.changes, event: "closed" };
    case "close":
      return { ...empty(), event: "closed" };
    case "activate":
      return { ...s, active: meta.id, card: meta.card ? meta.id : s.card };
    case "card":
      return { ...s, card: meta.id, preview: meta.id === null ? null : s.preview };
    case "preview":
      return { ...s, preview: meta.id };
    case "showing":
      return {
        ...s,
        showing: meta.on,
        active: meta.on ? (byFrom(s.changes)[0]?.id ?? s.active) : (byFrom(s.hunks)[0]?.id ?? null),
        card: null,
        preview: null,
      };
    case "dropChange": {
      const change = s.changes.find((c) => c.id === meta.id);
      return {
        ...s,
        changes: s.changes.filter((c) => c.id !== meta.id),
        putBacks:
          change && meta.putBack !== null
            ? [...s.putBacks, { change, from: change.from, to: change.to, depth: meta.putBack }]
            : s.putBacks,
        relisted: meta.putBack !== null ? [] : s.relisted,
      };
    }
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
  if (!s || (s.hunks.length === 0 && !s.showing)) return DecorationSet.empty;
  const out: Decoration[] = [];
  const doc = state.doc;
  for (const h of s.hunks) {
    const active = h.id === s.active;
    const cls = `lirn-conflict${active ? " lirn-conflict--active" : ""}`;
    const previewing = s.preview === h.id;
    if (previewing)
      out.push(
        Decoration.widget(
          h.from,
          previewWidget(h.theirs, "lirn-conflict lirn-conflict--active lirn-conflict--preview", PREVIEW_DELETES),
          { side: -1, key: `p${h.id}` },
        ),
      );
    if (h.from === h.to) {
      if (!previewing)
        out.push(
          Decoration.widget(h.from, note(`${cls} lirn-conflict--deleted`, DELETED_PLACE), {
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
            previewWidget(c.before, "lirn-change lirn-change--active lirn-conflict--preview", PREVIEW_NEW),
            { side: -1, key: `p${c.id}` },
          ),
        );
      if (c.from === c.to) {
        if (!previewing)
          out.push(
            Decoration.widget(c.from, note(`${cls} lirn-conflict--deleted`, DELETED_CHANGE), {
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

export function markerForm(state: EditorState, h: ReviewHunk): Node[] {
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
  if (!s || s.hunks.length === 0) return state.doc;
  const tr = state.tr;
  for (const h of [...s.hunks].sort((a, b) => b.from - a.from)) {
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
        const list = [...s.hunks, ...(s.showing ? s.changes : [])];
        const hit = list.find((r) => r.from < pos && pos < r.to);
        if (hit)
          view.dispatch(
            view.state.tr.setMeta(conflictReviewKey, { type: "activate", id: hit.id, card: true } satisfies ReviewMeta),
          );
        return false;
      },
      handleKeyDown(view, event) {
        const s = reviewOf(view.state);
        if (event.key !== "Escape" || !s || (s.card === null && s.preview === null)) return false;
        view.dispatch(view.state.tr.setMeta(conflictReviewKey, { type: "card", id: null } satisfies ReviewMeta));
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

class ReviewView {
  private published = "";
  private card: number | null = null;
  private destroyed = false;
  private readonly unsubscribe: () => void;

  constructor(
    private view: EditorView,
    private readonly options: ReviewPluginOptions,
  ) {
    useConflictReviewStore.getState().setActions(options.filePath, this.actions());
    // "Use the new version" or "Keep mine" on the banner ends the review.
    let had = !!useSaveStatusStore.getState().getConflict(options.filePath);
    this.unsubscribe = useSaveStatusStore.subscribe((st) => {
      const has = !!st.conflicts[options.filePath];
      if (
        had &&
        !has &&
        !this.destroyed &&
        isHeld(options.filePath) &&
        (reviewOf(this.view.state)?.hunks.length ?? 0) > 0
      ) {
        releaseSaves(options.filePath, { discard: true });
        dispatchMeta(this.view, { type: "close" });
      }
      had = has;
    });
  }

  private get path() {
    return this.options.filePath;
  }

  update(view: EditorView, prev: EditorState): void {
    this.view = view;
    const s = reviewOf(view.state);
    const was = reviewOf(prev);
    if (!s || s === was) return;
    const store = useConflictReviewStore.getState();
    if (s.event === "reopened" && !isHeld(this.path)) {
      const base = getBaseline(this.path)?.content ?? "";
      holdSaves(this.path, base, () => this.heldText());
    }
    if (s.event === "decided") {
      releaseSaves(this.path, { discard: true });
      useSaveStatusStore.getState().clearConflict(this.path);
      this.options.onSettled();
    }
    this.publish(s, was);
    if (s.card !== this.card) {
      this.card = s.card;
      store.setCard(this.path, s.card);
    }
  }

  heldText(): string | null {
    if (this.destroyed) return null;
    return this.options.heldText(this.view);
  }

  private publish(s: ReviewState, was: ReviewState | undefined): void {
    const store = useConflictReviewStore.getState();
    let notice: ReviewNotice | null | undefined;
    if (s.hunks.length > 0) {
      const sorted = byFrom(s.hunks);
      notice = {
        phase: "reviewing",
        count: sorted.length,
        index: Math.max(
          0,
          sorted.findIndex((h) => h.id === s.active),
        ),
        paragraphs: sorted.every((h) => h.paragraphs),
      };
    } else if (s.showing) {
      const sorted = byFrom(s.changes);
      notice = {
        phase: "changes",
        count: sorted.length,
        index: Math.max(
          0,
          sorted.findIndex((c) => c.id === s.active),
        ),
        paragraphs: sorted.every((c) => this.isParagraphs(c)),
      };
    } else if (s.event === "decided") notice = { phase: "settled", count: s.decidedCount };
    else if (s.event === "merged") notice = { phase: "merged", undoable: true };
    else if (s.event === "closed" || (was?.showing && !s.showing) || (was && was.hunks.length > 0)) notice = null;
    if (notice !== undefined) {
      const key = JSON.stringify(notice);
      if (key !== this.published || notice === null || notice.phase === "settled" || notice.phase === "merged") {
        this.published = key;
        store.setNotice(this.path, notice);
      }
    } else if (was?.merged && !s.merged && store.notices[this.path]?.phase === "merged") {
      store.reviseNotice(this.path, { phase: "merged", undoable: false });
    }
  }

  private isParagraphs(c: ReviewChange): boolean {
    if (c.from === c.to || this.view.state.doc.resolve(c.from).depth !== 0) return false;
    return nodesIn(this.view.state.doc, c.from, c.to).every((n) => n.type.name === "paragraph");
  }

  private decide(ids: number[], choice: Choice): void {
    const s = reviewOf(this.view.state);
    if (!s) return;
    const hunks = s.hunks.filter((h) => ids.includes(h.id)).sort((a, b) => b.from - a.from);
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

  private keepBoth(): void {
    const s = reviewOf(this.view.state);
    if (!s || s.hunks.length === 0) return;
    const state = this.view.state;
    const tr = closeHistory(state.tr);
    for (const h of [...s.hunks].sort((a, b) => b.from - a.from)) tr.replaceWith(h.from, h.to, markerForm(state, h));
    tr.setMeta(conflictReviewKey, { type: "keepBoth" } satisfies ReviewMeta).setMeta("userEvent", "input.keep");
    this.view.dispatch(tr);
    // The markers are the text now: saves write it as it stands.
    releaseSaves(this.path, { discard: true });
    useSaveStatusStore.getState().clearConflict(this.path);
  }

  private scrollTo(id: number): void {
    const s = reviewOf(this.view.state);
    const r = [...(s?.hunks ?? []), ...(s?.changes ?? [])].find((x) => x.id === id);
    if (!r) return;
    try {
      const dom = this.view.nodeDOM(r.from) ?? this.view.domAtPos(r.from).node;
      const el = dom instanceof HTMLElement ? dom : dom?.parentElement;
      if (el && typeof el.scrollIntoView === "function") el.scrollIntoView({ block: "center" });
    } catch {
      // a range at the document's end has no DOM of its own
    }
  }

  actions(): ReviewActions {
    const view = () => this.view;
    const state = () => reviewOf(this.view.state);
    return {
      step: (delta) => {
        const s = state();
        if (!s) return;
        const list = byFrom<{ id: number; from: number }>(s.hunks.length > 0 ? s.hunks : s.showing ? s.changes : []);
        if (list.length === 0) return;
        const at = list.findIndex((r) => r.id === s.active);
        const next =
          list[Math.max(0, Math.min(list.length - 1, (at < 0 ? (delta > 0 ? -1 : list.length) : at) + delta))]!;
        dispatchMeta(view(), { type: "activate", id: next.id, card: true });
        this.scrollTo(next.id);
      },
      choose: (id, choice) => this.decide([id], choice),
      chooseAll: (choice) => this.decide(state()?.hunks.map((h) => h.id) ?? [], choice),
      keepBoth: () => this.keepBoth(),
      undoMerge: () => {
        const s = state();
        if (!s?.merged || !s.beforeMerge) return;
        const v = view();
        const tr = v.state.tr.replaceWith(0, v.state.doc.content.size, s.beforeMerge.content);
        tr.setMeta("addToHistory", false).setMeta(conflictReviewKey, { type: "close" } satisfies ReviewMeta);
        v.dispatch(tr);
      },
      describeCard: (id) => this.describe(id),
      preview: (id) => dispatchMeta(view(), { type: "preview", id }),
      closeCard: () => dispatchMeta(view(), { type: "card", id: null }),
      showChanges: () => dispatchMeta(view(), { type: "showing", on: true }),
      hideChanges: () => dispatchMeta(view(), { type: "showing", on: false }),
      putBack: (id) => {
        const s = state();
        const c = s?.changes.find((x) => x.id === id);
        if (!c) return;
        const v = view();
        const depth = undoDepth(v.state) + 1;
        const tr = closeHistory(v.state.tr).replaceWith(c.from, c.to, c.before);
        tr.setMeta(conflictReviewKey, { type: "dropChange", id, putBack: depth } satisfies ReviewMeta).setMeta(
          "userEvent",
          "input",
        );
        v.dispatch(tr);
        v.dispatch(closeHistory(v.state.tr));
      },
      keepChange: (id) => dispatchMeta(view(), { type: "dropChange", id, putBack: null }),
    };
  }

  private describe(id: number): CardDescription | null {
    const s = reviewOf(this.view.state);
    if (!s) return null;
    const doc = this.view.state.doc;
    const hunk = s.hunks.find((h) => h.id === id);
    const change = s.changes.find((c) => c.id === id);
    const r = hunk ?? change;
    if (!r) return null;
    let rect: CardDescription["rect"];
    try {
      const top = this.view.coordsAtPos(r.from, 1).top;
      const bottom = this.view.coordsAtPos(r.to, -1).bottom;
      const box = (this.view.dom as HTMLElement).getBoundingClientRect();
      rect = { top, bottom: Math.max(top, bottom), left: box.left, width: box.width };
    } catch {
      rect = null;
    }
    const here = nodesIn(doc, r.from, r.to);
    return hunk
      ? { kind: "conflict", mine: here, theirs: hunk.theirs, rect }
      : { kind: "change", mine: change!.before, theirs: here, rect };
  }

  destroy(): void {
    this.destroyed = true;
    this.unsubscribe();
    const store = useConflictReviewStore.getState();
    store.setActions(this.path, null);
    store.setCard(this.path, null);
  }
}
