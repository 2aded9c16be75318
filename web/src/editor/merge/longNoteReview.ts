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
import { useConflictReviewStore, type CardDescription, type Choice } from "../../stores/conflictReview";
import { myersDiff } from "../../shared/diff";
import { applyLineMerge, LINE_EDIT_CAP, mergeLines, splitLines, type AppliedLineMerge } from "./lineMerge";
import { MARKER_HINT, markerBlock, quotePrefix, readMarkedLines } from "./markers";
import * as model from "./reviewModel";
import { reviewActions, ReviewSession, type ReviewDriver } from "./reviewSession";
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
interface LineChange {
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

export interface LineReview extends model.Review<Place, LineChange> {
  // the text the automatic merge made, while it stands; and the text before it
  merged: string | null;
  before: string | null;
}

const openEffect = StateEffect.define<{
  places: Place[];
  changes: LineChange[];
  merged: string | null;
  before: string | null;
  hold: model.HoldMode;
}>();
const commandEffect = StateEffect.define<model.ReviewCommand>();
const historyEffect = StateEffect.define<{ depth: number; redo: boolean }>();

const none: LineReview = { ...model.emptyReview<Place, LineChange>(), merged: null, before: null };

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
        const r = model.openReview(s, e.value, (p, n) => n.from <= p.to && p.from <= n.to);
        s = { ...r, merged: r.places.length === 0 ? e.value.merged : null, before: e.value.before };
      } else if (e.is(historyEffect))
        s = e.value.redo ? model.redoDecisions(s, e.value.depth) : model.undoDecisions(s, e.value.depth);
      else if (e.is(commandEffect)) {
        s = model.applyCommand(s, e.value, () => none);
        if (e.value.type === "dropChange") s = { ...s, merged: null };
      }
    }
    if (
      tr.docChanged &&
      tr.effects.length === 0 &&
      !tr.isUserEvent("undo") &&
      !tr.isUserEvent("redo") &&
      s.undone.length > 0
    )
      s = { ...s, undone: [] };
    const caretAt =
      tr.selection || tr.docChanged
        ? { head: tr.state.selection.main.head, moved: !!tr.selection && tr.effects.length === 0 }
        : null;
    return model.settle(s, caretAt);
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
        empty: model.DELETED_PLACE,
        other: p.theirs.join("\n"),
        otherEmpty: model.PREVIEW_DELETES,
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
          empty: model.DELETED_CHANGE,
          other: c.before,
          otherEmpty: model.PREVIEW_NEW,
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
    return { id: model.newReviewId(), from, to, theirs: p.theirs };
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
function putBackEdit(doc: EditorState["doc"], c: Omit<LineChange, "id">): ChangeSpec {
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
    class implements ReviewDriver<Place, LineChange> {
      private destroyed = false;
      private handled: string | null = null;
      private timers = new Set<ReturnType<typeof setTimeout>>();
      private readonly session: ReviewSession;

      constructor(private view: EditorView) {
        this.session = new ReviewSession({
          filePath: path,
          actions: reviewActions(this),
          openPlaces: () => this.review().places.length,
          close: () => this.send({ type: "close" }),
          heldText: () => host.write(heldBody(this.view.state)),
          onSettled: () => host.save(host.fileText()),
          onConflict: (conflict) => {
            if (!conflict) this.handled = null;
            else if (conflict.disk.hash !== this.handled) this.later(() => this.merge(), 0);
          },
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

      review(): LineReview {
        return this.view.state.field(lineReviewField);
      }

      send(cmd: model.ReviewCommand) {
        this.view.dispatch({ effects: commandEffect.of(cmd) });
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
        this.session.update(s, was, {
          paragraphs: {
            place: (p) => isParagraphs(this.view.state, p),
            change: (c) => !c.empty && isParagraphs(this.view.state, c),
          },
          mergeLost: was.merged !== null && s.merged === null,
        });
        if ((s.places.length > 0 || s.showing) && !render) void loadRender();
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
          if (places.length > 0 || open > 0) holdSaves(path, baseText, this.session.heldText);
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
        holdSaves(path, getBaseline(path)?.content ?? host.fileText(), this.session.heldText);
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

      decide(ids: number[], choice: Choice) {
        const state = this.view.state;
        const places = this.review().places.filter((p) => ids.includes(p.id));
        if (places.length === 0) return;
        this.view.dispatch({
          changes: places.map((p) => decision(state, p, choice)),
          effects: commandEffect.of({ type: "decide", ids: places.map((p) => p.id), depth: undoDepth(state) + 1 }),
          annotations: [isolateHistory.of("full"), Transaction.userEvent.of("input.choose")],
        });
      }

      goTo(r: model.Span) {
        this.view.dispatch({
          effects: [
            commandEffect.of({ type: "activate", id: r.id, card: true }),
            EditorView.scrollIntoView(r.from, { y: "center" }),
          ],
        });
      }

      keepBoth() {
        const state = this.view.state;
        const places = this.review().places;
        if (places.length === 0) return;
        this.view.dispatch({
          changes: places.map((p) => {
            const mine = p.from === p.to ? [] : state.doc.sliceString(p.from, p.to).split("\n");
            const block = markerBlock(mine, p.theirs, quotePrefix(mine[0] ?? state.doc.lineAt(p.from).text)).join("\n");
            return {
              from: p.from,
              to: p.to,
              insert: p.from === p.to && p.from < state.doc.length ? block + "\n\n" : block,
            };
          }),
          effects: commandEffect.of({ type: "close" }),
          annotations: [isolateHistory.of("full"), Transaction.userEvent.of("input.keep")],
        });
        this.session.ended();
      }

      undoMerge() {
        const s = this.review();
        if (s.merged === null || s.before === null || this.view.state.doc.toString() !== s.merged) return;
        this.view.dispatch({
          changes: lineChanges(s.merged, s.before),
          effects: commandEffect.of({ type: "close" }),
          annotations: [Transaction.addToHistory.of(false)],
        });
      }

      putBack(id: number) {
        const c = this.review().changes.find((x) => x.id === id);
        if (!c) return;
        this.view.dispatch({
          changes: putBackEdit(this.view.state.doc, c),
          effects: commandEffect.of({ type: "dropChange", id, putBack: null }),
          annotations: [isolateHistory.of("full"), Transaction.userEvent.of("input")],
        });
      }

      describe(id: number): CardDescription | null {
        const found = model.find(this.review(), id);
        if (!found) return null;
        const r = found.place ?? found.change;
        const here = found.change?.empty ? "" : this.view.state.doc.sliceString(r.from, r.to);
        const rect = this.rectOf(r, found.place ? "data-conflict" : "data-change");
        return found.place
          ? { kind: "conflict", mine: plainText(here), theirs: plainText(found.place.theirs.join("\n")), rect }
          : { kind: "change", mine: plainText(found.change.before), theirs: plainText(here), rect };
      }

      // The drawn extent of a place or change: its marked lines or widget,
      // else the text positions.
      private rectOf(r: model.Span, attr: string): CardDescription["rect"] {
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
        this.session.destroy();
        for (const t of this.timers) clearTimeout(t);
        const store = useConflictReviewStore.getState();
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
          if (pos !== null) id = model.holding(s.places, pos) ?? (s.showing ? model.holding(s.changes, pos) : null);
        }
        if (id !== null && (s.places.some((p) => p.id === id) || (s.showing && s.changes.some((c) => c.id === id))))
          view.dispatch({ effects: commandEffect.of({ type: "activate", id, card: true }) });
        return false;
      },
    }),
    keymap.of([
      {
        key: "Escape",
        run(view) {
          if (!model.closesCard(view.state.field(lineReviewField))) return false;
          view.dispatch({ effects: commandEffect.of({ type: "card", id: null }) });
          return true;
        },
      },
    ]),
  ];
  return [lineReviewField, marksField, plugin, handlers];
}

// What a card shows of Markdown: the words, without their syntax.
function plainText(markdown: string): string {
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
