import { describe, expect, it } from "vitest";
import {
  applyCommand,
  emptyReview,
  noticeOf,
  openReview,
  redoDecisions,
  settle,
  stepFrom,
  undoDecisions,
  type Review,
  type ReviewCommand,
  type Span,
} from "./reviewModel";

type Place = Span & { paragraphs: boolean };
type R = Review<Place, Span>;

const place = (id: number, from: number, to = from + 5, paragraphs = true): Place => ({ id, from, to, paragraphs });
const change = (id: number, from: number, to = from + 5): Span => ({ id, from, to });
const closed = () => emptyReview<Place, Span>();
const review = (over: Partial<R> = {}): R => ({
  ...closed(),
  places: [place(1, 0), place(2, 10), place(3, 20)],
  active: 1,
  ...over,
});
const run = (s: R, ...cmds: ReviewCommand[]) => cmds.reduce((r, c) => applyCommand(r, c, closed), s);
const ids = (list: Span[]) => list.map((r) => r.id);

describe("review decisions", () => {
  it.each<[string, Partial<R>, number[], Partial<R> & { left: number[] }]>([
    ["the active place: the next one becomes active", { active: 2 }, [2], { left: [1, 3], active: 3, event: null }],
    ["the last place: the first one becomes active", { active: 3 }, [3], { left: [1, 2], active: 1, event: null }],
    ["another place: the active one stays", { active: 1 }, [3], { left: [1, 2], active: 1, event: null }],
    ["an open card moves to the next place", { active: 1, card: 1 }, [1], { left: [2, 3], active: 2, card: 2 }],
    ["a closed card stays closed", { active: 1, card: null }, [1], { left: [2, 3], card: null }],
    ["every place: the review is decided", { active: 1 }, [1, 2, 3], { left: [], active: null, event: "decided" }],
    ["an unknown id decides nothing", { active: 1, decidedCount: 2 }, [9], { left: [1, 2, 3] }],
  ])("deciding %s", (_, start, decide, want) => {
    const { left, ...fields } = want;
    const s = run(review({ ...start, preview: 1 }), { type: "decide", ids: decide, depth: 4 });
    expect(ids(s.places)).toEqual(left);
    expect(s).toMatchObject({ ...fields, preview: null });
    const known = decide.filter((id) => id <= 3);
    expect(s.decidedCount).toBe((start.decidedCount ?? 0) + known.length);
    expect(s.settled.map((d) => [d.place.id, d.depth])).toEqual(known.map((id) => [id, 4]));
  });

  it("undo opens the places decided deeper, where they are now; redo decides them again at their depth", () => {
    const s = run(review(), { type: "decide", ids: [1], depth: 1 }, { type: "decide", ids: [3], depth: 2 });
    // the text moved on since: the decided range travels with it
    const moved = { ...s, settled: s.settled.map((d) => ({ ...d, from: d.from + 1, to: d.to + 1 })) };
    const undone = undoDecisions(moved, 1);
    expect(undone.event).toBe("reopened");
    expect(undone.places.map((p) => [p.id, p.from])).toEqual([
      [2, 10],
      [3, 21],
    ]);
    expect(undone.decidedCount).toBe(1);
    expect(undoDecisions(undone, 1)).toBe(undone);
    const redone = redoDecisions(undone, 2);
    expect(ids(redone.places)).toEqual([2]);
    expect(redone.settled.map((d) => [d.place.id, d.depth])).toEqual([
      [1, 1],
      [3, 2],
    ]);
    expect(redone).toMatchObject({ decidedCount: 2, event: null, undone: [] });
    const all = redoDecisions(undoDecisions(run(review(), { type: "decide", ids: [1, 2, 3], depth: 1 }), 0), 1);
    expect(all).toMatchObject({ places: [], event: "decided", decidedCount: 3 });
  });

  it("close empties the review; showing the changes makes the first change active", () => {
    const s = review({ changes: [change(8, 40), change(7, 30)], card: 2 });
    expect(run(s, { type: "close" })).toEqual({ ...closed(), event: "closed" });
    expect(run(s, { type: "showing", on: true })).toMatchObject({ showing: true, active: 7, card: null });
    expect(run(s, { type: "showing", on: true }, { type: "showing", on: false })).toMatchObject({ active: 1 });
    expect(ids(run(s, { type: "dropChange", id: 7, putBack: null }).changes)).toEqual([8]);
  });
});

describe("opening a review", () => {
  it.each<[string, Place[], Span[], number[], R["event"]]>([
    ["new places join the open ones", [place(4, 30)], [], [1, 2, 3, 4], "opened"],
    ["a new place replaces the one it overlaps", [place(4, 12, 13)], [], [1, 4, 3], "opened"],
    ["changes join an open review, which stays open", [], [change(5, 40)], [1, 2, 3], "opened"],
  ])("%s", (_, places, changes, want, event) => {
    const s = openReview(review(), { places, changes, hold: "theirs" }, (o, n) => n.from < o.to && o.from < n.to);
    expect(ids(s.places)).toEqual(want);
    expect(s.event).toBe(event);
  });

  it("on a closed review: the event says what came, and the count starts again", () => {
    const start: R = { ...closed(), decidedCount: 3 };
    const overlaps = () => false;
    const none: Place[] = [];
    expect(openReview(start, { places: none, changes: [change(5, 4)], hold: "theirs" }, overlaps)).toMatchObject({
      event: "merged",
      decidedCount: 0,
    });
    expect(
      openReview(start, { places: [place(4, 1)], changes: [] as Span[], hold: "markers" }, overlaps),
    ).toMatchObject({
      event: "opened",
      active: 4,
      hold: "markers",
    });
    expect(openReview(start, { places: none, changes: [] as Span[], hold: "theirs" }, overlaps).event).toBeNull();
  });
});

describe("after each step", () => {
  it.each<[string, Partial<R>, { head: number; moved: boolean } | null, Partial<R>]>([
    [
      "the user's caret in a place makes it active and opens its card",
      {},
      { head: 12, moved: true },
      { caret: 2, active: 2, card: 2 },
    ],
    [
      "a caret moved by the program only marks where it is",
      {},
      { head: 12, moved: false },
      { caret: 2, active: 1, card: null },
    ],
    ["the caret between places holds none", { caret: 2 }, { head: 17, moved: true }, { caret: null, active: 1 }],
    ["a card of a place gone closes", { card: 9, preview: 9 }, null, { card: null, preview: null }],
    ["an active place gone gives way to the first", { active: 9 }, null, { active: 1 }],
    [
      "with no place left the first change shown is active",
      { places: [], active: 9, showing: true, changes: [change(6, 3)] },
      null,
      { active: 6 },
    ],
    ["nothing left to show ends the showing", { places: [], showing: true }, null, { showing: false, active: null }],
  ])("%s", (_, start, caretAt, want) => {
    expect(settle(review(start), caretAt)).toMatchObject(want);
  });

  it.each<[string, Partial<R>, 1 | -1, number | null]>([
    ["forward from the active place", { active: 1 }, 1, 2],
    ["back from the first stays there", { active: 1 }, -1, 1],
    ["forward from the last stays there", { active: 3 }, 1, 3],
    ["forward with none active: the first", { active: null }, 1, 1],
    ["back with none active: the last", { active: null }, -1, 3],
    [
      "through the changes while they show",
      { places: [], showing: true, changes: [change(7, 9), change(6, 1)], active: 6 },
      1,
      7,
    ],
    ["nothing to step through", { places: [], changes: [change(6, 1)] }, 1, null],
  ])("stepping %s", (_, start, delta, want) => {
    expect(stepFrom(review(start), delta)?.id ?? null).toBe(want);
  });
});

describe("the notice", () => {
  const paragraphs = { place: (p: Place) => p.paragraphs, change: (c: Span) => c.id !== 7 };
  it.each<[string, Partial<R>, Partial<R> | undefined, unknown]>([
    [
      "places under review: how many, which, all paragraphs",
      { active: 2 },
      undefined,
      { phase: "reviewing", count: 3, index: 1, paragraphs: true },
    ],
    [
      "one place not of paragraphs",
      { places: [place(1, 0), place(2, 9, 10, false)], active: 9 },
      undefined,
      { phase: "reviewing", count: 2, index: 0, paragraphs: false },
    ],
    [
      "changes shown",
      { places: [], showing: true, changes: [change(8, 9), change(7, 1)], active: 8 },
      undefined,
      { phase: "changes", count: 2, index: 1, paragraphs: false },
    ],
    [
      "every place decided",
      { places: [], event: "decided", decidedCount: 3 },
      review(),
      { phase: "settled", count: 3 },
    ],
    ["merged without a place", { places: [], event: "merged" }, undefined, { phase: "merged", undoable: true }],
    ["closed", { places: [], event: "closed" }, undefined, null],
    ["the changes hidden", { places: [] }, { showing: true }, null],
    ["the last places gone", { places: [] }, review(), null],
    ["nothing happened", { places: [] }, { places: [] }, undefined],
  ])("%s", (_, now, was, want) => {
    expect(noticeOf(review(now), was && review(was), paragraphs)).toEqual(want);
  });
});
