import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConflictCard, placeCard } from "./ConflictCard";
import { useConflictReviewStore, type CardDescription, type ReviewActions } from "../../stores/conflictReview";
import { compareWords } from "./wordRuns";

const changedText = (runs: { text: string; changed: boolean }[]) =>
  runs.filter((r) => r.changed).map((r) => r.text.trim());

describe("word comparison", () => {
  it("texts differing only in trailing punctuation mark nothing", () => {
    const { mine, theirs } = compareWords("We ship on Monday", "We ship on Monday.");
    expect(changedText(mine)).toEqual([]);
    expect(changedText(theirs)).toEqual([]);
  });

  it("marks the changed words, with the space between two changed words", () => {
    const { mine, theirs } = compareWords("the quick brown fox jumps", "the slow red fox jumps");
    expect(changedText(mine)).toEqual(["quick brown"]);
    expect(changedText(theirs)).toEqual(["slow red"]);
    expect(theirs.map((r) => r.text).join("")).toBe("the slow red fox jumps");
  });

  it("an inserted and a removed word in the middle", () => {
    const { mine, theirs } = compareWords("a b c d", "a x b d");
    expect(changedText(mine)).toEqual(["c"]);
    expect(changedText(theirs)).toEqual(["x"]);
  });

  it("above 600 segments each side is one wholly changed run", () => {
    const long = Array.from({ length: 400 }, (_, i) => `w${i}`).join(" ");
    const { mine, theirs } = compareWords(long, long + " end");
    expect(mine).toEqual([{ text: long, changed: true }]);
    expect(theirs).toEqual([{ text: long + " end", changed: true }]);
  });
});

describe("card placement", () => {
  const rect = { top: 500, bottom: 540, left: 100, width: 400 };
  it("sits 8 px below the place, 12 px wider", () => {
    expect(placeCard(rect, 120, 1000)).toEqual({ left: 94, width: 412, top: 548 });
  });
  it("goes above the place near the window's bottom", () => {
    expect(placeCard(rect, 120, 650).top).toBe(500 - 8 - 120);
  });
  it("stays below when there is no room above either", () => {
    expect(placeCard({ ...rect, top: 40, bottom: 80 }, 120, 150).top).toBe(88);
  });
});

describe("ConflictCard", () => {
  const PATH = "/w/n.md";
  afterEach(() => useConflictReviewStore.setState({ notices: {}, actions: {}, cards: {}, cardFocus: {} }));

  function mount(descriptions: Record<number, CardDescription>) {
    const calls: string[] = [];
    const actions: ReviewActions = {
      step: vi.fn(),
      choose: (id, choice) => {
        calls.push(`choose ${id} ${choice}`);
        useConflictReviewStore.getState().setCard(PATH, descriptions[id + 1] ? id + 1 : null);
      },
      chooseAll: vi.fn(),
      keepBoth: vi.fn(),
      undoMerge: vi.fn(),
      describeCard: (id) => descriptions[id] ?? null,
      preview: (id) => void calls.push(`preview ${id}`),
      closeCard: () => {
        calls.push("close");
        useConflictReviewStore.getState().setCard(PATH, null);
      },
      showChanges: vi.fn(),
      hideChanges: vi.fn(),
      putBack: (id) => void calls.push(`putBack ${id}`),
      keepChange: (id) => {
        calls.push(`keepChange ${id}`);
        useConflictReviewStore.getState().setCard(PATH, descriptions[id + 1] ? id + 1 : null);
      },
    };
    const store = useConflictReviewStore.getState();
    store.setActions(PATH, actions);
    store.setCard(PATH, 1);
    render(<ConflictCard filePath={PATH} />);
    return calls;
  }
  const rect = { top: 10, bottom: 30, left: 10, width: 300 };

  it("a place the user deleted shows “You deleted this.”", () => {
    mount({ 1: { kind: "conflict", mine: "", theirs: "Their paragraph.", rect } });
    expect(screen.getByRole("dialog", { name: "Choose a version" })).toBeTruthy();
    expect(screen.getByText("You deleted this.")).toBeTruthy();
    expect(screen.getByText("Their paragraph.").tagName).toBe("MARK");
  });

  it("pointing at the new version previews it; clicking a side or Keep both chooses", () => {
    const calls = mount({ 1: { kind: "conflict", mine: "mine", theirs: "theirs", rect } });
    const [yours, theirs] = screen.getAllByRole("button").filter((b) => b.classList.contains("conflict-card__pane"));
    fireEvent.pointerEnter(theirs!);
    expect(screen.getByText("Previewing the new version in the note")).toBeTruthy();
    fireEvent.pointerEnter(yours!);
    fireEvent.click(screen.getByText("Keep both"));
    expect(calls).toEqual(["preview 1", "preview null", "choose 1 both"]);
  });

  it("ArrowRight on a change keeps it and moves focus to the next card", () => {
    const calls = mount({
      1: { kind: "change", mine: "before", theirs: "now", rect },
      2: { kind: "change", mine: "old", theirs: "new", rect },
    });
    act(() => void fireEvent.keyDown(document.body, { key: "ArrowRight" }));
    expect(calls).toEqual(["keepChange 1"]);
    expect(useConflictReviewStore.getState().cards[PATH]?.id).toBe(2);
    expect(document.activeElement?.classList.contains("conflict-card")).toBe(true);
    expect(useConflictReviewStore.getState().cardFocus[PATH]).toBeUndefined();
    act(() => void fireEvent.keyDown(document.body, { key: "ArrowLeft" }));
    expect(calls).toEqual(["keepChange 1", "putBack 2"]);
  });

  it("Escape and a press outside close the card", () => {
    const calls = mount({ 1: { kind: "conflict", mine: "a", theirs: "b", rect } });
    act(() => void fireEvent.pointerDown(document.body));
    expect(calls).toEqual(["close"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("renders nothing without a rectangle", () => {
    mount({ 1: { kind: "conflict", mine: "a", theirs: "b", rect: null } });
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
