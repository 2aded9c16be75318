// The long-note editor's merge review: the same merge, notices and card
// actions as the rich editor, over the Markdown text line by line.
import { isolateHistory, undoDepth } from "@codemirror/commands";
import {
  StateEffect,
  StateField,
  Transaction,
  type ChangeSpec,
  type EditorState,
  type Extension,
  type Range,
  type Text,
} from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  WidgetType,
  keymap,
  type DecorationSet,
  type ViewUpdate,
} from "@codemirror/view";
import {
  adoptDiskVersion,
  beginApply,
  endApply,
  getBaseline,
  heldBase,
  heldWrote,
  holdSaves,
  isApplying,
  isHeld,
  releaseSaves,
  useExternalChangeStore,
  useSaveStatusStore,
  type DiskVersion,
} from "../../documents";
import { logWarn } from "../../shared/log";
import {
  useConflictReviewStore,
  type CardDescription,
  type Choice,
  type ReviewActions,
  type ReviewNotice,
} from "../../stores/conflictReview";
import { myersDiff } from "../../shared/diff";
import { applyLineMerge, LINE_EDIT_CAP, mergeLines, splitLines, type AppliedLineMerge } from "./lineMerge";
import { MARKER_HINT, markerBlock, quotePrefix, readMarkedLines } from "./markers";
import { DELETED_CHANGE, DELETED_PLACE, newReviewId, PREVIEW_DELETES, PREVIEW_NEW } from "./reviewPlugin";
import "./longNoteReview.css";

// What the long-note editor hands its merge review.
export interface LongNoteReviewHost {
  filePath: string;
  getYaml(): string;
  setYaml(yaml: string): void;
  write(doc: string): string;
  fileText(): string;
  save(fileText: string): void;
  // the file text as read: front matter and body in the editor's form
  read(fileText: string): { yaml: string; body: string };
}

interface Place {
  id: number;
  from: number;
  to: number;
  theirs: string[];
}

// A disk change applied automatically: its range in the text now, and the
// text it replaced ("" for lines it inserted).
export interface LineChange {
  id: number;
  from: number;
  to: number;
  before: string;
  lines: boolean;
  // covers no line: the new version deleted lines here
  empty: boolean;
  // replaced no line: the new version inserted these lines
  inserted: boolean;
}

interface Decided {
  place: Place;
  from: number;
  to: number;
  depth: number;
}

export interface LineReview {
  places: Place[];
  settled: Decided[];
  undone: Decided[];
  changes: LineChange[];
  showing: boolean;
  active: number | null;
  caret: number | null;
  preview: number | null;
  // the card this editor wants open; mirrored into the review store
  card: number | null;
  merged: string | null;
  before: string | null;
  hold: "theirs" | "markers";
  event: "opened" | "decided" | "merged" | "closed" | null;
  decidedCount: number;
}

const openEffect = StateEffect.define<{
  places: Place[];
  changes: LineChange[];
  merged: string | null;
  before: string | null;
  hold: "theirs" | "markers";
}>();
const decideEffect = StateEffect.define<{ ids: number[]; depth: number }>();
const closeEffect = StateEffect.define<null>();
const activateEffect = StateEffect.define<{ id: number; card: boolean }>();
const historyEffect = StateEffect.define<{ depth: number; redo: boolean }>();
const showEffect = StateEffect.define<boolean>();
const cardEffect = StateEffect.define<number | null>();
const previewEffect = StateEffect.define<number | null>();
const dropChangeEffect = StateEffect.define<number>();

const none: LineReview = {
  places: [],
  settled: [],
  undone: [],
  changes: [],
  showing: false,
  active: null,
  caret: null,
  preview: null,
  card: null,
  merged: null,
  before: null,
  hold: "theirs",
  event: null,
  decidedCount: 0,
};

// The place or change holding `pos`, ends included.
const holding = (list: { id: number; from: number; to: number }[], pos: number): number | null =>
  list.find((r) => r.from <= pos && pos <= r.to)?.id ?? null;

const byFrom = <T extends { from: number }>(l: T[]) => [...l].sort((a, b) => a.from - b.from);

export const lineReviewField = StateField.define<LineReview>({
  create: () => none,
  update(value, tr) {
    let s: LineReview = value.event ? { ...value, event: null } : value;
    if (tr.docChanged) {
      const map = <T extends { from: number; to: number }>(r: T): T => {
        const from = tr.changes.mapPos(r.from, 1);
        return { ...r, from, to: Math.max(from, tr.changes.mapPos(r.to, -1)) };
      };
      // A place spans whole lines: text typed at either end is on its lines,
      // so it grows with it and the markers written around it stay lines of
      // their own.
      const grow = (p: Place): Place => {
        if (p.from === p.to) return map(p);
        const from = tr.changes.mapPos(p.from, -1);
        return { ...p, from, to: Math.max(from, tr.changes.mapPos(p.to, 1)) };
      };
      s = {
        ...s,
        places: s.places.map(grow),
        settled: s.settled.map(map),
        undone: s.undone.map(map),
        changes: s.changes.map(map),
      };
      if (s.merged !== null && tr.effects.length === 0) s.merged = null;
    }
    for (const e of tr.effects) {
      if (e.is(openEffect)) {
        const places = byFrom([
          ...s.places.filter((p) => !e.value.places.some((n) => n.from <= p.to && p.from <= n.to)),
          ...e.value.places,
        ]);
        s = {
          ...s,
          places,
          changes: byFrom([...s.changes, ...e.value.changes]),
          merged: places.length === 0 ? e.value.merged : null,
          before: e.value.before,
          hold: e.value.hold,
          active: places[0]?.id ?? null,
          event: places.length > 0 ? "opened" : e.value.merged !== null ? "merged" : null,
          decidedCount: s.places.length > 0 ? s.decidedCount : 0,
        };
      } else if (e.is(decideEffect)) {
        const ids = new Set(e.value.ids);
        const decided = s.places.filter((p) => ids.has(p.id));
        const places = s.places.filter((p) => !ids.has(p.id));
        const at = s.places.find((p) => p.id === s.active)?.from ?? 0;
        const next = places.find((p) => p.from >= at) ?? places[0];
        s = {
          ...s,
          places,
          settled: [...s.settled, ...decided.map((p) => ({ place: p, from: p.from, to: p.to, depth: e.value.depth }))],
          undone: [],
          active: next?.id ?? null,
          card: next && s.card !== null ? next.id : null,
          preview: null,
          decidedCount: s.decidedCount + decided.length,
          event: places.length === 0 ? "decided" : null,
        };
      } else if (e.is(historyEffect)) {
        const { depth, redo } = e.value;
        if (!redo) {
          const back = s.settled.filter((d) => d.depth > depth);
          if (back.length > 0)
            s = {
              ...s,
              settled: s.settled.filter((d) => d.depth <= depth),
              undone: [...s.undone, ...back],
              places: byFrom([...s.places, ...back.map((d) => ({ ...d.place, from: d.from, to: d.to }))]),
              decidedCount: Math.max(0, s.decidedCount - back.length),
              event: "opened",
            };
        } else {
          const again = s.undone.filter((d) => d.depth <= depth);
          if (again.length > 0) {
            const ids = new Set(again.map((d) => d.place.id));
            const now = s.places.filter((p) => ids.has(p.id));
            s = {
              ...s,
              undone: s.undone.filter((d) => d.depth > depth),
              places: s.places.filter((p) => !ids.has(p.id)),
              settled: [...s.settled, ...now.map((p) => ({ place: p, from: p.from, to: p.to, depth }))],
              decidedCount: s.decidedCount + now.length,
              event: s.places.length === now.length ? "decided" : null,
            };
          }
        }
      } else if (e.is(closeEffect)) s = { ...none, event: "closed" };
      else if (e.is(activateEffect)) s = { ...s, active: e.value.id, card: e.value.card ? e.value.id : s.card };
      else if (e.is(cardEffect)) s = { ...s, card: e.value, preview: e.value === null ? null : s.preview };
      else if (e.is(previewEffect)) s = { ...s, preview: e.value };
      else if (e.is(showEffect))
        s = {
          ...s,
          showing: e.value,
          active: e.value ? (byFrom(s.changes)[0]?.id ?? s.active) : (byFrom(s.places)[0]?.id ?? null),
          card: null,
          preview: null,
        };
      else if (e.is(dropChangeEffect)) s = { ...s, changes: s.changes.filter((c) => c.id !== e.value), merged: null };
    }
    if (
      tr.docChanged &&
      tr.effects.length === 0 &&
      !tr.isUserEvent("undo") &&
      !tr.isUserEvent("redo") &&
      s.undone.length > 0
    )
      s = { ...s, undone: [] };
    // A card follows the caret.
    if (tr.selection || tr.docChanged) {
      const head = tr.state.selection.main.head;
      const caret = holding(s.places, head) ?? (s.showing ? holding(s.changes, head) : null);
      if (caret !== s.caret) {
        s = { ...s, caret };
        if (caret !== null && tr.selection && tr.effects.length === 0) s = { ...s, active: caret, card: caret };
      }
    }
    const ids = new Set([...s.places.map((p) => p.id), ...(s.showing ? s.changes.map((c) => c.id) : [])]);
    if (s.card !== null && !ids.has(s.card)) s = { ...s, card: null };
    if (s.preview !== null && !ids.has(s.preview)) s = { ...s, preview: null };
    if (s.active !== null && !ids.has(s.active))
      s = { ...s, active: byFrom(s.places)[0]?.id ?? (s.showing ? byFrom(s.changes)[0]?.id : null) ?? null };
    if (s.showing && s.changes.length === 0 && s.places.length === 0) s = { ...s, showing: false };
    return s;
  },
});

const PARAGRAPH_BREAKERS = /^\s*(#|>|\||[-*+]\s|\d{1,9}[.)]\s|```|~~~|\$\$)/;

function isParagraphs(state: EditorState, p: { from: number; to: number }): boolean {
  if (p.from === p.to) return false;
  const lines = state.doc.sliceString(p.from, p.to).split("\n");
  return lines.some((l) => l.trim() !== "") && lines.every((l) => l.trim() === "" || !PARAGRAPH_BREAKERS.test(l));
}

// A line of text in place of an empty range, not part of the text.
class NoteWidget extends WidgetType {
  constructor(
    readonly className: string,
    readonly text: string,
    readonly attr: string,
    readonly id: number,
  ) {
    super();
  }
  eq(other: NoteWidget) {
    return other.className === this.className && other.text === this.text && other.id === this.id;
  }
  toDOM() {
    const el = document.createElement("div");
    el.className = this.className;
    el.contentEditable = "false";
    el.setAttribute(this.attr, String(this.id));
    el.textContent = this.text;
    return el;
  }
  // a click on the note opens its card
  ignoreEvent() {
    return false;
  }
}

type Render = (markdown: string) => string;
let render: Render | null = null;
let loading: Promise<Render> | null = null;
// The HTML renderer is loaded when a review first needs it.
function loadRender(): Promise<Render> {
  loading ??= import("../markdown-html/renderMarkdownHtml").then(
    (m) => (render = (text) => m.renderMarkdownHtml(text)),
  );
  return loading;
}

const QUOTE_MARKS = /^(?:[ \t]*>[ \t]?)*/;

// The other version drawn in place of the lines, read only.
class PreviewWidget extends WidgetType {
  constructor(
    readonly className: string,
    readonly markdown: string,
    readonly attr: string,
    readonly id: number,
  ) {
    super();
  }
  eq(other: PreviewWidget) {
    return other.className === this.className && other.markdown === this.markdown && other.id === this.id;
  }
  toDOM() {
    const el = document.createElement("div");
    el.className = this.className;
    el.contentEditable = "false";
    el.setAttribute(this.attr, String(this.id));
    const text = this.markdown
      .split("\n")
      .map((l) => l.replace(QUOTE_MARKS, ""))
      .join("\n");
    const fill = (r: Render) => (el.innerHTML = r(text));
    if (render) fill(render);
    else void loadRender().then(fill);
    return el;
  }
  ignoreEvent() {
    return true;
  }
}

// Marks of one place or change: its lines classed, a note where it is empty,
// or the other version in its place while previewed.
function markRange(
  state: EditorState,
  r: { id: number; from: number; to: number; empty?: boolean },
  look: {
    cls: string;
    attr: string;
    empty: string;
    other: string;
    otherEmpty: string;
    previewCls: string;
    previewing: boolean;
  },
  out: Range<Decoration>[],
) {
  const doc = state.doc;
  const empty = r.empty ?? r.from === r.to;
  if (look.previewing) {
    const cls = look.other === "" ? `${look.previewCls} lirn-conflict--deleted` : look.previewCls;
    const widget =
      look.other === ""
        ? new NoteWidget(cls, look.otherEmpty, look.attr, r.id)
        : new PreviewWidget(cls, look.other, look.attr, r.id);
    if (empty)
      out.push(
        Decoration.widget({ widget, block: true, side: r.from === doc.length && r.from > 0 ? 1 : -1 }).range(r.from),
      );
    else out.push(Decoration.replace({ widget, block: true }).range(doc.lineAt(r.from).from, doc.lineAt(r.to).to));
    return;
  }
  if (empty) {
    const widget = new NoteWidget(`${look.cls} lirn-conflict--deleted`, look.empty, look.attr, r.id);
    out.push(
      Decoration.widget({ widget, block: true, side: r.from === doc.length && r.from > 0 ? 1 : -1 }).range(r.from),
    );
    return;
  }
  for (let pos = r.from; pos <= r.to;) {
    const line = doc.lineAt(pos);
    out.push(Decoration.line({ class: look.cls, attributes: { [look.attr]: String(r.id) } }).range(line.from));
    pos = line.to + 1;
  }
}

const lineMarks = (state: EditorState): DecorationSet => {
  const s = state.field(lineReviewField, false);
  if (!s || (s.places.length === 0 && !s.showing)) return Decoration.none;
  const out: Range<Decoration>[] = [];
  for (const p of s.places) {
    const active = p.id === s.active;
    markRange(
      state,
      p,
      {
        cls: `lirn-conflict${active ? " lirn-conflict--active" : ""}`,
        attr: "data-conflict",
        empty: DELETED_PLACE,
        other: p.theirs.join("\n"),
        otherEmpty: PREVIEW_DELETES,
        previewCls: "lirn-conflict lirn-conflict--active lirn-conflict--preview",
        previewing: s.preview === p.id,
      },
      out,
    );
  }
  if (s.showing)
    for (const c of s.changes) {
      markRange(
        state,
        c,
        {
          cls: `lirn-change${c.id === s.active ? " lirn-change--active" : ""}`,
          attr: "data-change",
          empty: DELETED_CHANGE,
          other: c.before,
          otherEmpty: PREVIEW_NEW,
          previewCls: "lirn-change lirn-change--active lirn-conflict--preview",
          previewing: s.preview === c.id,
        },
        out,
      );
    }
  return Decoration.set(out, true);
};

const marksField = StateField.define<DecorationSet>({
  create: lineMarks,
  update: (value, tr) =>
    tr.docChanged || tr.startState.field(lineReviewField, false) !== tr.state.field(lineReviewField, false)
      ? lineMarks(tr.state)
      : value,
  provide: (f) => EditorView.decorations.from(f),
});

// Line ranges of one text in offsets of its document.
function lineOffsets(text: string): number[] {
  const starts = [0];
  for (let i = 0; i < text.length; i++) if (text.charCodeAt(i) === 10) starts.push(i + 1);
  return starts;
}

// The changes turning `from` into `to`, line by line, so the caret and other
// ranges map through each edit on its own.
function lineChanges(from: string, to: string): ChangeSpec[] {
  const a = splitLines(from);
  const b = splitLines(to);
  const hunks = myersDiff(a, b, (x, y) => x === y, LINE_EDIT_CAP * 2);
  if (!hunks) return [{ from: 0, to: from.length, insert: to }];
  const starts = lineOffsets(from);
  const end = (i: number) => starts[i]! + a[i]!.length;
  return hunks.map((h) => {
    const insert = b.slice(h.sideFrom, h.sideTo).join("\n");
    if (h.from < h.to && h.sideFrom < h.sideTo) return { from: starts[h.from]!, to: end(h.to - 1), insert };
    if (h.from < h.to)
      return h.to < a.length
        ? { from: starts[h.from]!, to: starts[h.to]! }
        : h.from > 0
          ? { from: end(h.from - 1), to: from.length }
          : { from: 0, to: from.length };
    return h.from < a.length
      ? { from: starts[h.from]!, insert: insert + "\n" }
      : { from: from.length, insert: (from.length > 0 || a.length > 1 ? "\n" : "") + insert };
  });
}

function placesIn(text: string, places: { from: number; to: number; theirs: string[] }[]): Place[] {
  const starts = lineOffsets(text);
  const lines = splitLines(text);
  return places.map((p) => {
    const from = p.from < starts.length ? starts[p.from]! : text.length;
    const to = p.to > p.from ? starts[p.to - 1]! + lines[p.to - 1]!.length : from;
    return { id: newReviewId(), from, to, theirs: p.theirs };
  });
}

// The applied disk changes in offsets of the merged text.
function changesIn(text: string, changes: AppliedLineMerge["changes"]): LineChange[] {
  const at = placesIn(
    text,
    changes.map((c) => ({ from: c.from, to: c.to, theirs: [] })),
  );
  return changes.map((c, i) => ({
    id: at[i]!.id,
    from: at[i]!.from,
    to: at[i]!.to,
    before: c.before.join("\n"),
    lines: c.lines,
    empty: c.from === c.to,
    inserted: c.before.length === 0,
  }));
}

// The edit that restores what a change replaced: its old lines in its place,
// an inserted run removed with one line break, deleted lines put back as lines.
export function putBackEdit(doc: EditorState["doc"], c: Omit<LineChange, "id">): ChangeSpec {
  if (c.inserted)
    return c.to < doc.length ? { from: c.from, to: c.to + 1 } : { from: Math.max(0, c.from - 1), to: c.to };
  if (c.empty)
    return c.from < doc.length || doc.length === 0
      ? { from: c.from, insert: c.before + (doc.length > 0 ? "\n" : "") }
      : { from: c.from, insert: "\n" + c.before };
  return { from: c.from, to: c.to, insert: c.before };
}

// The body a held save writes: theirs, or both between markers, in each place.
function heldBody(state: EditorState): string {
  const s = state.field(lineReviewField);
  let text = state.doc.toString();
  for (const p of [...s.places].sort((a, b) => b.from - a.from)) {
    const mine = p.from === p.to ? [] : text.slice(p.from, p.to).split("\n");
    const repl =
      s.hold === "markers" ? markerBlock(mine, p.theirs, quotePrefix(mine[0])).join("\n") : p.theirs.join("\n");
    text = text.slice(0, p.from) + repl + text.slice(p.to);
  }
  return text;
}

const LIST_ITEM = /^(?:[ \t]*>[ \t]?)*[ \t]*(?:[-*+]|\d{1,9}[.)])[ \t]+/;

function decision(state: EditorState, p: Place, choice: Choice): ChangeSpec {
  const doc = state.doc;
  const theirs = p.theirs.join("\n");
  if (choice === "mine") return { from: p.from, to: p.to, insert: doc.sliceString(p.from, p.to) };
  if (choice === "both") {
    if (p.theirs.length === 0) return { from: p.to, insert: "" };
    const first = doc.lineAt(p.from).text;
    const gap = LIST_ITEM.test(first) ? "\n" : `\n${quotePrefix(first).trimEnd()}\n`;
    return { from: p.to, insert: p.from === p.to ? theirs + gap : gap + theirs };
  }
  if (p.theirs.length === 0) {
    if (p.from === p.to) return { from: p.from, insert: "" };
    return p.to < doc.length ? { from: p.from, to: p.to + 1 } : { from: Math.max(0, p.from - 1), to: p.to };
  }
  if (p.from === p.to)
    return p.from < doc.length
      ? { from: p.from, insert: theirs + "\n" }
      : { from: p.from, insert: (p.from > 0 ? "\n" : "") + theirs };
  return { from: p.from, to: p.to, insert: theirs };
}

export function longNoteReview(host: LongNoteReviewHost): Extension {
  const path = host.filePath;
  const plugin = ViewPlugin.fromClass(
    class {
      private destroyed = false;
      private published = "";
      private readonly unsubscribe: () => void;
      private handled: string | null = null;
      private timers = new Set<ReturnType<typeof setTimeout>>();
      private card: number | null = null;

      constructor(private view: EditorView) {
        useConflictReviewStore.getState().setActions(path, this.actions());
        let had = !!useSaveStatusStore.getState().getConflict(path);
        this.unsubscribe = useSaveStatusStore.subscribe((st) => {
          const conflict = st.conflicts[path];
          if (had && !conflict && isHeld(path) && this.review().places.length > 0) {
            releaseSaves(path, { discard: true });
            this.view.dispatch({ effects: closeEffect.of(null) });
          }
          had = !!conflict;
          if (!conflict) this.handled = null;
          else if (conflict.disk.hash !== this.handled) this.later(() => this.merge(), 0);
        });
        this.later(() => (useSaveStatusStore.getState().getConflict(path) ? this.merge() : this.resume()), 0);
      }

      private later(run: () => void, ms: number) {
        const t = setTimeout(() => {
          this.timers.delete(t);
          if (!this.destroyed) run();
        }, ms);
        this.timers.add(t);
      }

      private review(): LineReview {
        return this.view.state.field(lineReviewField);
      }

      update(u: ViewUpdate) {
        const s = u.state.field(lineReviewField);
        const was = u.startState.field(lineReviewField);
        for (const tr of u.transactions)
          if (tr.isUserEvent("undo") || tr.isUserEvent("redo")) {
            const redo = tr.isUserEvent("redo");
            this.later(
              () => this.view.dispatch({ effects: historyEffect.of({ depth: undoDepth(this.view.state), redo }) }),
              0,
            );
          }
        if (s === was) return;
        if (s.event === "opened" && !isHeld(path))
          holdSaves(path, getBaseline(path)?.content ?? "", () => this.heldText());
        if (s.event === "decided") {
          releaseSaves(path, { discard: true });
          useSaveStatusStore.getState().clearConflict(path);
          host.save(host.fileText());
        }
        this.publish(s, was);
        if (s.card !== this.card) {
          this.card = s.card;
          useConflictReviewStore.getState().setCard(path, s.card);
        }
        if ((s.places.length > 0 || s.showing) && !render) void loadRender();
      }

      heldText(): string | null {
        return this.destroyed ? null : host.write(heldBody(this.view.state));
      }

      private publish(s: LineReview, was: LineReview) {
        const store = useConflictReviewStore.getState();
        let notice: ReviewNotice | null | undefined;
        if (s.places.length > 0) {
          const sorted = byFrom(s.places);
          notice = {
            phase: "reviewing",
            count: sorted.length,
            index: Math.max(
              0,
              sorted.findIndex((p) => p.id === s.active),
            ),
            paragraphs: sorted.every((p) => isParagraphs(this.view.state, p)),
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
            paragraphs: sorted.every((c) => !c.empty && isParagraphs(this.view.state, c)),
          };
        } else if (s.event === "decided") notice = { phase: "settled", count: s.decidedCount };
        else if (s.event === "merged") notice = { phase: "merged", undoable: true };
        else if (s.event === "closed" || (was.showing && !s.showing) || was.places.length > 0) notice = null;
        if (notice !== undefined) {
          const key = JSON.stringify(notice);
          if (key !== this.published || notice === null || notice.phase === "settled" || notice.phase === "merged") {
            this.published = key;
            store.setNotice(path, notice);
          }
        } else if (was.merged !== null && s.merged === null && store.notices[path]?.phase === "merged") {
          store.reviseNotice(path, { phase: "merged", undoable: false });
        }
      }

      merge() {
        const conflict = useSaveStatusStore.getState().getConflict(path);
        if (!conflict || conflict.disk.hash === this.handled) return;
        if (isApplying(path) || this.view.composing) return this.later(() => this.merge(), 50);
        this.handled = conflict.disk.hash;
        try {
          this.mergeVersion(conflict.disk);
        } catch (error) {
          logWarn("merge failed", error);
        }
      }

      private mergeVersion(disk: DiskVersion) {
        const baseline = getBaseline(path);
        if (!baseline) return;
        const open = this.review().places.length;
        const useHeld = open === 0 && isHeld(path);
        const baseText = useHeld ? (heldBase(path) ?? baseline.content) : baseline.content;
        const base = host.read(baseText);
        const theirs = host.read(disk.content);
        const mineYaml = host.getYaml();
        let takeYaml = false;
        if (theirs.yaml !== base.yaml && theirs.yaml !== mineYaml) {
          if (mineYaml !== base.yaml) return;
          takeYaml = true;
        }
        const mine = this.view.state.doc.toString();
        const r = mergeLines(base.body, mine, theirs.body);
        if (r.kind === "whole") return;
        const applied = applyLineMerge(mine, r);
        beginApply(path);
        try {
          if (!(useHeld && heldWrote(path))) adoptDiskVersion(path, disk);
          const places = placesIn(applied.text, applied.places);
          if (places.length > 0 || open > 0) holdSaves(path, baseText, () => this.heldText());
          if (takeYaml) host.setYaml(theirs.yaml);
          this.view.dispatch({
            changes: lineChanges(mine, applied.text),
            effects: openEffect.of({
              places,
              changes: changesIn(applied.text, applied.changes),
              merged: applied.changes.length > 0 ? applied.text : null,
              before: mine,
              hold: "theirs",
            }),
            annotations: [Transaction.addToHistory.of(false), Transaction.userEvent.of("input.merge")],
          });
        } finally {
          endApply(path);
        }
        if (this.review().places.length > 0) return;
        useSaveStatusStore.getState().clearConflict(path);
        releaseSaves(path, { discard: true });
        if (applied.text === mine) host.save(host.fileText());
      }

      resume() {
        if (isApplying(path) || isHeld(path) || useExternalChangeStore.getState().peekExternal(path)) return;
        if (!hasMarkerLine(this.view.state.doc)) return;
        const text = this.view.state.doc.toString();
        const read = readMarkedLines(splitLines(text));
        if (read.places.length === 0) return;
        const next = read.lines.join("\n");
        holdSaves(path, getBaseline(path)?.content ?? host.fileText(), () => this.heldText());
        this.view.dispatch({
          changes: lineChanges(text, next),
          effects: openEffect.of({
            places: placesIn(next, read.places),
            changes: [],
            merged: null,
            before: null,
            hold: "markers",
          }),
          annotations: [Transaction.addToHistory.of(false), Transaction.userEvent.of("input.resume")],
        });
      }

      private decide(ids: number[], choice: Choice) {
        const state = this.view.state;
        const places = this.review().places.filter((p) => ids.includes(p.id));
        if (places.length === 0) return;
        this.view.dispatch({
          changes: places.map((p) => decision(state, p, choice)),
          effects: decideEffect.of({ ids: places.map((p) => p.id), depth: undoDepth(state) + 1 }),
          annotations: [isolateHistory.of("full"), Transaction.userEvent.of("input.choose")],
        });
      }

      private actions(): ReviewActions {
        return {
          step: (delta) => {
            const s = this.review();
            const list = byFrom<{ id: number; from: number }>(
              s.places.length > 0 ? s.places : s.showing ? s.changes : [],
            );
            if (list.length === 0) return;
            const at = list.findIndex((p) => p.id === s.active);
            const next =
              list[Math.max(0, Math.min(list.length - 1, (at < 0 ? (delta > 0 ? -1 : list.length) : at) + delta))]!;
            this.view.dispatch({
              effects: [
                activateEffect.of({ id: next.id, card: true }),
                EditorView.scrollIntoView(next.from, { y: "center" }),
              ],
            });
          },
          choose: (id, choice) => this.decide([id], choice),
          chooseAll: (choice) =>
            this.decide(
              this.review().places.map((p) => p.id),
              choice,
            ),
          keepBoth: () => {
            const state = this.view.state;
            const places = this.review().places;
            if (places.length === 0) return;
            this.view.dispatch({
              changes: places.map((p) => {
                const mine = p.from === p.to ? [] : state.doc.sliceString(p.from, p.to).split("\n");
                const block = markerBlock(mine, p.theirs, quotePrefix(mine[0] ?? state.doc.lineAt(p.from).text)).join(
                  "\n",
                );
                return {
                  from: p.from,
                  to: p.to,
                  insert: p.from === p.to && p.from < state.doc.length ? block + "\n\n" : block,
                };
              }),
              effects: closeEffect.of(null),
              annotations: [isolateHistory.of("full"), Transaction.userEvent.of("input.keep")],
            });
            releaseSaves(path, { discard: true });
            useSaveStatusStore.getState().clearConflict(path);
          },
          undoMerge: () => {
            const s = this.review();
            if (s.merged === null || s.before === null || this.view.state.doc.toString() !== s.merged) return;
            this.view.dispatch({
              changes: lineChanges(s.merged, s.before),
              effects: closeEffect.of(null),
              annotations: [Transaction.addToHistory.of(false)],
            });
          },
          describeCard: (id) => this.describe(id),
          preview: (id) => this.view.dispatch({ effects: previewEffect.of(id) }),
          closeCard: () => this.view.dispatch({ effects: cardEffect.of(null) }),
          showChanges: () => this.view.dispatch({ effects: showEffect.of(true) }),
          hideChanges: () => this.view.dispatch({ effects: showEffect.of(false) }),
          putBack: (id) => {
            const c = this.review().changes.find((x) => x.id === id);
            if (!c) return;
            this.view.dispatch({
              changes: putBackEdit(this.view.state.doc, c),
              effects: dropChangeEffect.of(id),
              annotations: [isolateHistory.of("full"), Transaction.userEvent.of("input")],
            });
          },
          keepChange: (id) => this.view.dispatch({ effects: dropChangeEffect.of(id) }),
        };
      }

      private describe(id: number): CardDescription | null {
        const s = this.review();
        const place = s.places.find((x) => x.id === id);
        const change = s.changes.find((x) => x.id === id);
        const r = place ?? change;
        if (!r) return null;
        const here = change?.empty ? "" : this.view.state.doc.sliceString(r.from, r.to);
        const rect = this.rectOf(r, place ? "data-conflict" : "data-change");
        return place
          ? { kind: "conflict", mine: plainText(here), theirs: plainText(place.theirs.join("\n")), rect }
          : { kind: "change", mine: plainText(change!.before), theirs: plainText(here), rect };
      }

      // The drawn extent of a place or change: its marked lines or widget,
      // else the text positions.
      private rectOf(r: { id: number; from: number; to: number }, attr: string): CardDescription["rect"] {
        try {
          const box = this.view.contentDOM.getBoundingClientRect();
          const drawn = [...this.view.contentDOM.querySelectorAll(`[${attr}="${r.id}"]`)].map((el) =>
            el.getBoundingClientRect(),
          );
          if (drawn.length > 0)
            return {
              top: Math.min(...drawn.map((d) => d.top)),
              bottom: Math.max(...drawn.map((d) => d.bottom)),
              left: box.left,
              width: box.width,
            };
          const top = this.view.coordsAtPos(r.from)?.top ?? 0;
          const bottom = this.view.coordsAtPos(r.to)?.bottom ?? top;
          return { top, bottom: Math.max(top, bottom), left: box.left, width: box.width };
        } catch {
          return null;
        }
      }

      destroy() {
        this.destroyed = true;
        this.unsubscribe();
        for (const t of this.timers) clearTimeout(t);
        const store = useConflictReviewStore.getState();
        store.setActions(path, null);
        store.setCard(path, null);
        const phase = store.notices[path]?.phase;
        if (phase === "merged" || phase === "changes") store.setNotice(path, null);
      }
    },
  );
  // A click on a place or change (its lines or its note) opens its card;
  // Escape closes the card and ends a preview.
  const handlers = [
    EditorView.domEventHandlers({
      click(event, view) {
        const el = (event.target as Element | null)?.closest?.("[data-conflict], [data-change]");
        const s = view.state.field(lineReviewField);
        let id = el ? Number(el.getAttribute("data-conflict") ?? el.getAttribute("data-change")) : null;
        if (id === null) {
          const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
          if (pos !== null) id = holding(s.places, pos) ?? (s.showing ? holding(s.changes, pos) : null);
        }
        if (id !== null && (s.places.some((p) => p.id === id) || (s.showing && s.changes.some((c) => c.id === id))))
          view.dispatch({ effects: activateEffect.of({ id, card: true }) });
        return false;
      },
    }),
    keymap.of([
      {
        key: "Escape",
        run(view) {
          const s = view.state.field(lineReviewField);
          if (s.card === null && s.preview === null) return false;
          view.dispatch({ effects: cardEffect.of(null) });
          return true;
        },
      },
    ]),
  ];
  return [lineReviewField, marksField, plugin, handlers];
}

// What a card shows of Markdown: the words, without their syntax.
export function plainText(markdown: string): string {
  return markdown
    .split("\n")
    .map((line) =>
      line
        .replace(/^(?:[ \t]*>[ \t]?)*[ \t]*(?:#{1,6}\s+|(?:[-*+]|\d{1,9}[.)])\s+(?:\[[ xX]\]\s+)?)?/, "")
        .replace(/\]\([^)]*\)/g, "]")
        .replace(/[*_~`[\]]/g, "")
        .replace(/\\(.)/g, "$1")
        .trim(),
    )
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}

// Looked for line by line: a long note without markers never joins its whole text here.
function hasMarkerLine(doc: Text): boolean {
  for (const line of doc.iterLines()) if (line.includes(MARKER_HINT)) return true;
  return false;
}
