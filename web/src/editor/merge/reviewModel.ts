// The merge review apart from any editor: the places under review and the
// disk changes applied automatically (ranges an editor maps through its
// edits), the decisions and their undo, the caret's card and the banner's
// notice. Each editor keeps one of these in its state and feeds it commands.
import type { ReviewNotice } from "../../stores/conflictReview";

export interface Span {
  id: number;
  from: number;
  to: number;
}

// A decided place, kept with its range and the undo depth of the decision
// so that undoing it opens the place again.
interface Decided<P extends Span> {
  place: P;
  from: number;
  to: number;
  depth: number;
}

export type HoldMode = "theirs" | "markers";

// What the last step did, for the editor's side effects.
type ReviewEvent = "opened" | "decided" | "reopened" | "closed" | "merged" | null;

export interface Review<P extends Span, C extends Span> {
  places: P[];
  settled: Decided<P>[];
  undone: Decided<P>[];
  changes: C[];
  showing: boolean;
  active: number | null;
  caret: number | null;
  preview: number | null;
  // the card this editor wants open; mirrored into the review store
  card: number | null;
  // what a held save writes for the undecided places
  hold: HoldMode;
  event: ReviewEvent;
  decidedCount: number;
}

// The commands every review takes alike.
export type ReviewCommand =
  | { type: "decide"; ids: number[]; depth: number }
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

export const emptyReview = <P extends Span, C extends Span>(): Review<P, C> => ({
  places: [],
  settled: [],
  undone: [],
  changes: [],
  showing: false,
  active: null,
  caret: null,
  preview: null,
  card: null,
  hold: "theirs",
  event: null,
  decidedCount: 0,
});

export const byFrom = <T extends { from: number }>(list: T[]): T[] => [...list].sort((a, b) => a.from - b.from);

// The place or change holding `pos`, ends included.
export const holding = (list: Span[], pos: number): number | null =>
  list.find((r) => r.from <= pos && pos <= r.to)?.id ?? null;

// New places join the open ones; an old place a new one `overlaps` is
// replaced by it.
export function openReview<P extends Span, C extends Span, S extends Review<P, C>>(
  s: S,
  next: { places: P[]; changes: C[]; hold: HoldMode },
  overlaps: (old: P, added: P) => boolean,
): S {
  const places = byFrom([...s.places.filter((p) => !next.places.some((n) => overlaps(p, n))), ...next.places]);
  return {
    ...s,
    places,
    changes: byFrom([...s.changes, ...next.changes]),
    hold: next.hold,
    active: places[0]?.id ?? null,
    event: places.length > 0 ? "opened" : next.changes.length > 0 ? "merged" : null,
    decidedCount: s.places.length > 0 ? s.decidedCount : 0,
  };
}

// `closed` is the editor's review with nothing in it.
export function applyCommand<P extends Span, C extends Span, S extends Review<P, C>>(
  s: S,
  cmd: ReviewCommand,
  closed: () => S,
): S {
  switch (cmd.type) {
    case "decide": {
      const ids = new Set(cmd.ids);
      const decided = s.places.filter((p) => ids.has(p.id));
      const places = s.places.filter((p) => !ids.has(p.id));
      const at = s.places.find((p) => p.id === s.active)?.from ?? 0;
      const next = places.find((p) => p.from >= at) ?? places[0];
      return {
        ...s,
        places,
        settled: [...s.settled, ...decided.map((p) => ({ place: p, from: p.from, to: p.to, depth: cmd.depth }))],
        undone: [],
        active: next?.id ?? null,
        card: next && s.card !== null ? next.id : null,
        preview: null,
        decidedCount: s.decidedCount + decided.length,
        event: places.length === 0 ? "decided" : null,
      };
    }
    case "close":
      return { ...closed(), event: "closed" };
    case "activate":
      return { ...s, active: cmd.id, card: cmd.card ? cmd.id : s.card };
    case "card":
      return { ...s, card: cmd.id, preview: cmd.id === null ? null : s.preview };
    case "preview":
      return { ...s, preview: cmd.id };
    case "showing":
      return {
        ...s,
        showing: cmd.on,
        active: cmd.on ? (byFrom(s.changes)[0]?.id ?? s.active) : (byFrom(s.places)[0]?.id ?? null),
        card: null,
        preview: null,
      };
    case "dropChange":
      return { ...s, changes: s.changes.filter((c) => c.id !== cmd.id) };
  }
}

// What was done deeper than the undo depth `depth`, and the rest.
export function deeperThan<T extends { depth: number }>(list: T[], depth: number): [T[], T[]] {
  return [list.filter((d) => d.depth > depth), list.filter((d) => d.depth <= depth)];
}

// Undo back to `depth`: the places decided deeper are open again.
export function undoDecisions<P extends Span, C extends Span, S extends Review<P, C>>(s: S, depth: number): S {
  const [back, settled] = deeperThan(s.settled, depth);
  if (back.length === 0) return s;
  return {
    ...s,
    settled,
    undone: [...s.undone, ...back],
    places: byFrom([...s.places, ...back.map((d) => ({ ...d.place, from: d.from, to: d.to }))]),
    decidedCount: Math.max(0, s.decidedCount - back.length),
    event: "reopened",
  };
}

// Redo up to `depth`: the undone decisions within it are decided again.
export function redoDecisions<P extends Span, C extends Span, S extends Review<P, C>>(s: S, depth: number): S {
  const [undone, again] = deeperThan(s.undone, depth);
  if (again.length === 0) return s;
  const depthOf = new Map(again.map((d) => [d.place.id, d.depth]));
  const now = s.places.filter((p) => depthOf.has(p.id));
  const places = s.places.filter((p) => !depthOf.has(p.id));
  return {
    ...s,
    undone,
    places,
    settled: [...s.settled, ...now.map((p) => ({ place: p, from: p.from, to: p.to, depth: depthOf.get(p.id)! }))],
    decidedCount: s.decidedCount + now.length,
    event: places.length === 0 ? "decided" : null,
  };
}

// After every step: a card follows the caret (a move by the user makes the
// place under it the active one), and what no longer exists is let go.
export function settle<P extends Span, C extends Span, S extends Review<P, C>>(
  s: S,
  caretAt: { head: number; moved: boolean } | null,
): S {
  if (caretAt) {
    const caret = holding(s.places, caretAt.head) ?? (s.showing ? holding(s.changes, caretAt.head) : null);
    if (caret !== s.caret) {
      s = { ...s, caret };
      if (caret !== null && caretAt.moved) s = { ...s, active: caret, card: caret };
    }
  }
  const ids = new Set([...s.places.map((p) => p.id), ...(s.showing ? s.changes.map((c) => c.id) : [])]);
  if (s.card !== null && !ids.has(s.card)) s = { ...s, card: null };
  if (s.preview !== null && !ids.has(s.preview)) s = { ...s, preview: null };
  if (s.active !== null && !ids.has(s.active))
    s = { ...s, active: byFrom(s.places)[0]?.id ?? (s.showing ? byFrom(s.changes)[0]?.id : null) ?? null };
  if (s.showing && s.changes.length === 0 && s.places.length === 0) s = { ...s, showing: false };
  return s;
}

// The place or change `delta` steps from the active one, within the list
// shown: the places, else the changes while they are shown.
export function stepFrom(s: Review<Span, Span>, delta: 1 | -1): Span | null {
  const list = byFrom<Span>(s.places.length > 0 ? s.places : s.showing ? s.changes : []);
  if (list.length === 0) return null;
  const at = list.findIndex((r) => r.id === s.active);
  const from = at < 0 ? (delta > 0 ? -1 : list.length) : at;
  return list[Math.max(0, Math.min(list.length - 1, from + delta))]!;
}

// Escape closes the open card or ends a preview.
export const closesCard = (s: Review<Span, Span> | undefined): boolean =>
  !!s && (s.card !== null || s.preview !== null);

export type Described<P, C> = { place: P; change?: undefined } | { place?: undefined; change: C };

export function find<P extends Span, C extends Span>(s: Review<P, C>, id: number): Described<P, C> | null {
  const place = s.places.find((p) => p.id === id);
  if (place) return { place };
  const change = s.changes.find((c) => c.id === id);
  return change ? { change } : null;
}

// The banner's notice after a step: undefined leaves the one shown.
export function noticeOf<P extends Span, C extends Span>(
  s: Review<P, C>,
  was: Review<P, C> | undefined,
  paragraphs: { place(p: P): boolean; change(c: C): boolean },
): ReviewNotice | null | undefined {
  const counted = <T extends Span>(list: T[], isParagraphs: (r: T) => boolean) => {
    const sorted = byFrom(list);
    return {
      count: sorted.length,
      index: Math.max(
        0,
        sorted.findIndex((r) => r.id === s.active),
      ),
      paragraphs: sorted.every(isParagraphs),
    };
  };
  if (s.places.length > 0) return { phase: "reviewing", ...counted(s.places, paragraphs.place) };
  if (s.showing) return { phase: "changes", ...counted(s.changes, paragraphs.change) };
  if (s.event === "decided") return { phase: "settled", count: s.decidedCount };
  if (s.event === "merged") return { phase: "merged", undoable: true };
  if (s.event === "closed" || (was?.showing && !s.showing) || (was && was.places.length > 0)) return null;
  return undefined;
}
