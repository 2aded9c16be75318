// The long-note editor's merge review: the same merge, notices and card
// actions as the rich editor, over the Markdown text line by line.
import { isolateHistory, undoDepth } from "@codemirror/commands";
import { StateEffect, StateField, Transaction, type ChangeSpec, type EditorState, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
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
import { useConflictReviewStore, type Choice, type ReviewActions, type ReviewNotice } from "../conflict/reviewStore";
import { myersDiff } from "./diff";
import { applyLineMerge, LINE_EDIT_CAP, mergeLines, splitLines } from "./lineMerge";
import { MARKER_HINT, markerBlock, quotePrefix, readMarkedLines } from "./markers";
import { newReviewId } from "./reviewPlugin";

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

interface Decided {
  place: Place;
  from: number;
  to: number;
  depth: number;
}

interface LineReview {
  places: Place[];
  settled: Decided[];
  undone: Decided[];
  active: number | null;
  merged: string | null;
  before: string | null;
  hold: "theirs" | "markers";
  event: "opened" | "decided" | "merged" | "closed" | null;
  decidedCount: number;
}

const openEffect = StateEffect.define<{ places: Place[]; merged: string | null; before: string | null; hold: "theirs" | "markers" }>();
const decideEffect = StateEffect.define<{ ids: number[]; depth: number }>();
const closeEffect = StateEffect.define<null>();
const activateEffect = StateEffect.define<number>();
const historyEffect = StateEffect.define<{ depth: number; redo: boolean }>();

const none: LineReview = { places: [], settled: [], undone: [], active: null, merged: null, before: null, hold: "theirs", event: null, decidedCount: 0 };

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
      s = { ...s, places: s.places.map(map), settled: s.settled.map(map), undone: s.undone.map(map) };
      if (s.merged !== null && tr.effects.length === 0) s.merged = null;
    }
    for (const e of tr.effects) {
      if (e.is(openEffect)) {
        const places = byFrom([...s.places.filter((p) => !e.value.places.some((n) => n.from <= p.to && p.from <= n.to)), ...e.value.places]);
        s = {
          ...s,
          places,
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
        s = {
          ...s,
          places,
          settled: [...s.settled, ...decided.map((p) => ({ place: p, from: p.from, to: p.to, depth: e.value.depth }))],
          undone: [],
          active: (places.find((p) => p.from >= at) ?? places[0])?.id ?? null,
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
      else if (e.is(activateEffect)) s = { ...s, active: e.value };
    }
    if (tr.docChanged && tr.effects.length === 0 && !tr.isUserEvent("undo") && !tr.isUserEvent("redo") && s.undone.length > 0) s = { ...s, undone: [] };
    return s;
  },
});

const PARAGRAPH_BREAKERS = /^\s*(#|>|\||[-*+]\s|\d{1,9}[.)]\s|```|~~~|\$\$)/;

function isParagraphs(state: EditorState, p: Place): boolean {
  if (p.from === p.to) return false;
  const lines = state.doc.sliceString(p.from, p.to).split("\n");
  return lines.some((l) => l.trim() !== "") && lines.every((l) => l.trim() === "" || !PARAGRAPH_BREAKERS.test(l));
}

const lineMarks = (state: EditorState): DecorationSet => {
  const s = state.field(lineReviewField, false);
  if (!s || s.places.length === 0) return Decoration.none;
  const out = [];
  for (const p of byFrom(s.places)) {
    if (p.from === p.to) continue;
    const cls = `lirn-conflict${p.id === s.active ? " lirn-conflict--active" : ""}`;
    for (let pos = p.from; pos <= p.to; ) {
      const line = state.doc.lineAt(pos);
      out.push(Decoration.line({ class: cls, attributes: { "data-conflict": String(p.id) } }).range(line.from));
      pos = line.to + 1;
    }
  }
  return Decoration.set(out, true);
};

const marksField = StateField.define<DecorationSet>({
  create: lineMarks,
  update: (value, tr) => (tr.docChanged || tr.effects.length > 0 ? lineMarks(tr.state) : value),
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
    if (h.from < h.to) return h.to < a.length ? { from: starts[h.from]!, to: starts[h.to]! } : h.from > 0 ? { from: end(h.from - 1), to: from.length } : { from: 0, to: from.length };
    return h.from < a.length ? { from: starts[h.from]!, insert: insert + "\n" } : { from: from.length, insert: (from.length > 0 || a.length > 1 ? "\n" : "") + insert };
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

// The body a held save writes: theirs, or both between markers, in each place.
function heldBody(state: EditorState): string {
  const s = state.field(lineReviewField);
  let text = state.doc.toString();
  for (const p of [...s.places].sort((a, b) => b.from - a.from)) {
    const mine = p.from === p.to ? [] : text.slice(p.from, p.to).split("\n");
    const repl = s.hold === "markers" ? markerBlock(mine, p.theirs, quotePrefix(mine[0])).join("\n") : p.theirs.join("\n");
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
  if (p.from === p.to) return p.from < doc.length ? { from: p.from, insert: theirs + "\n" } : { from: p.from, insert: (p.from > 0 ? "\n" : "") + theirs };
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
            this.later(() => this.view.dispatch({ effects: historyEffect.of({ depth: undoDepth(this.view.state), redo }) }), 0);
          }
        if (s === was) return;
        if (s.event === "opened" && !isHeld(path)) holdSaves(path, getBaseline(path)?.content ?? "", () => this.heldText());
        if (s.event === "decided") {
          releaseSaves(path, { discard: true });
          useSaveStatusStore.getState().clearConflict(path);
          host.save(host.fileText());
        }
        this.publish(s, was);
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
            index: Math.max(0, sorted.findIndex((p) => p.id === s.active)),
            paragraphs: sorted.every((p) => isParagraphs(this.view.state, p)),
          };
        } else if (s.event === "decided") notice = { phase: "settled", count: s.decidedCount };
        else if (s.event === "merged") notice = { phase: "merged", undoable: true };
        else if (s.event === "closed" || was.places.length > 0) notice = null;
        if (notice !== undefined) {
          const key = JSON.stringify(notice);
          if (key !== this.published || notice === null || notice.phase !== "reviewing") {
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
            effects: openEffect.of({ places, merged: applied.changes.length > 0 ? applied.text : null, before: mine, hold: "theirs" }),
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
        const text = this.view.state.doc.toString();
        if (!text.includes(MARKER_HINT)) return;
        const read = readMarkedLines(splitLines(text));
        if (read.places.length === 0) return;
        const next = read.lines.join("\n");
        holdSaves(path, getBaseline(path)?.content ?? host.fileText(), () => this.heldText());
        this.view.dispatch({
          changes: lineChanges(text, next),
          effects: openEffect.of({ places: placesIn(next, read.places), merged: null, before: null, hold: "markers" }),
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
        const nothing = () => {};
        return {
          step: (delta) => {
            const list = byFrom(this.review().places);
            if (list.length === 0) return;
            const at = list.findIndex((p) => p.id === this.review().active);
            const next = list[Math.max(0, Math.min(list.length - 1, at + delta))]!;
            this.view.dispatch({ effects: [activateEffect.of(next.id), EditorView.scrollIntoView(next.from, { y: "center" })] });
            useConflictReviewStore.getState().setCard(path, next.id);
          },
          choose: (id, choice) => this.decide([id], choice),
          chooseAll: (choice) => this.decide(this.review().places.map((p) => p.id), choice),
          keepBoth: () => {
            const state = this.view.state;
            const places = this.review().places;
            if (places.length === 0) return;
            this.view.dispatch({
              changes: places.map((p) => {
                const mine = p.from === p.to ? [] : state.doc.sliceString(p.from, p.to).split("\n");
                const block = markerBlock(mine, p.theirs, quotePrefix(mine[0] ?? state.doc.lineAt(p.from).text)).join("\n");
                return { from: p.from, to: p.to, insert: p.from === p.to && p.from < state.doc.length ? block + "\n\n" : block };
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
          describeCard: (id) => {
            const p = this.review().places.find((x) => x.id === id);
            if (!p) return null;
            const rect = (() => {
              try {
                const top = this.view.coordsAtPos(p.from)?.top ?? 0;
                const bottom = this.view.coordsAtPos(p.to)?.bottom ?? top;
                const box = this.view.contentDOM.getBoundingClientRect();
                return { top, bottom, left: box.left, width: box.width };
              } catch {
                return null;
              }
            })();
            return { kind: "conflict", mine: plainText(this.view.state.doc.sliceString(p.from, p.to)), theirs: plainText(p.theirs.join("\n")), rect };
          },
          preview: nothing,
          closeCard: () => useConflictReviewStore.getState().setCard(path, null),
          showChanges: nothing,
          hideChanges: nothing,
          putBack: nothing,
          keepChange: nothing,
        };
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
  return [lineReviewField, marksField, plugin];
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
