// The floating card on one place of a merge review: the two versions side by
// side, word differences marked, and a click (or ←/→) to decide.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useConflictReviewStore, type CardDescription, type CardSide } from "../../stores/conflictReview";
import { compareWords, type WordRun } from "./wordRuns";
import "./conflictCard.css";

const CARD_GAP_PX = 8;
const CARD_BOTTOM_MARGIN_PX = 16;
const SCROLL_GRACE_MS = 150;

const sideText = (side: CardSide) => (typeof side === "string" ? side : side.map((n) => n.textContent).join("\n\n"));

type Mark = "struck" | "quiet" | "attention";

interface PaneCopy {
  title: string;
  pointedHint: string;
  restingHint: string | null;
  mark: Mark;
  empty: string;
}

const COPY: Record<
  CardDescription["kind"],
  {
    dialog: string;
    left: PaneCopy;
    right: PaneCopy;
    previewSide: "left" | "right";
    previewing: string;
    resting: string;
  }
> = {
  change: {
    dialog: "What the new version changed",
    left: {
      title: "Before",
      pointedHint: "Click to put back",
      restingHint: null,
      mark: "struck",
      empty: "This wasn’t here before.",
    },
    right: {
      title: "Now",
      pointedHint: "Click to keep",
      restingHint: "from the new version",
      mark: "quiet",
      empty: "The new version deleted this.",
    },
    previewSide: "left",
    previewing: "Previewing what was there before",
    resting: "Nothing to decide — Esc or click away to close",
  },
  conflict: {
    dialog: "Choose a version",
    left: {
      title: "Yours",
      pointedHint: "Click to keep",
      restingHint: "in the note",
      mark: "attention",
      empty: "You deleted this.",
    },
    right: {
      title: "New version",
      pointedHint: "Click to use",
      restingHint: "on disk",
      mark: "attention",
      empty: "The new version deletes this.",
    },
    previewSide: "right",
    previewing: "Previewing the new version in the note",
    resting: "Click the version to keep",
  },
};

// Where the card goes for a place: just below it, or above it when the card
// would end too close to the window's bottom and there is room above.
export function placeCard(
  rect: { top: number; bottom: number; left: number; width: number },
  cardHeight: number,
  windowHeight: number,
): { left: number; width: number; top: number } {
  const below = rect.bottom + CARD_GAP_PX;
  const above = rect.top - CARD_GAP_PX - cardHeight;
  const tooLow = below + cardHeight > windowHeight - CARD_BOTTOM_MARGIN_PX;
  return { left: rect.left - 6, width: rect.width + 12, top: tooLow && above > CARD_BOTTOM_MARGIN_PX ? above : below };
}

function Runs({ runs, mark, empty }: { runs: WordRun[]; mark: Mark; empty: string }) {
  if (runs.length === 0 || runs.every((r) => r.text.trim() === ""))
    return <span className="conflict-card__empty">{empty}</span>;
  return (
    <>
      {runs.map((run, i) =>
        run.changed ? (
          <mark key={i} className="conflict-card__changed" data-mark={mark}>
            {run.text}
          </mark>
        ) : (
          <span key={i}>{run.text}</span>
        ),
      )}
    </>
  );
}

export function ConflictCard({ filePath }: { filePath: string }) {
  const card = useConflictReviewStore((s) => s.cards[filePath]);
  const actions = useConflictReviewStore((s) => s.actions[filePath]);
  const focusId = useConflictReviewStore((s) => s.cardFocus[filePath]);
  const element = useRef<HTMLDivElement>(null);
  const shownAt = useRef(0);
  const [pointed, setPointed] = useState<"left" | "right" | null>(null);
  const [position, setPosition] = useState<{ left: number; width: number; top: number } | null>(null);
  const description = useMemo(
    () => (card && actions ? actions.describeCard(card.id) : null),
    // a new tick re-describes the same place
    [card, actions],
  );
  const runs = useMemo(
    () => (description ? compareWords(sideText(description.mine), sideText(description.theirs)) : null),
    [description],
  );

  useLayoutEffect(() => {
    if (!description?.rect) return;
    shownAt.current = performance.now();
    setPointed(null);
    const height = element.current?.offsetHeight ?? 0;
    setPosition(placeCard(description.rect, height, window.innerHeight));
    // placed when the card opens or moves, not while a preview reflows the note
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [card?.id, card?.tick]);

  useEffect(() => {
    if (!card || focusId !== card.id || !element.current) return;
    element.current.focus();
    useConflictReviewStore.getState().requestCardFocus(filePath, null);
  }, [card, focusId, filePath, position]);

  const choose = (side: "left" | "right") => {
    if (!card || !actions || !description) return;
    if (description.kind === "change") {
      if (side === "left") actions.putBack(card.id);
      else actions.keepChange(card.id);
    } else actions.choose(card.id, side === "left" ? "mine" : "theirs");
    const next = useConflictReviewStore.getState().cards[filePath];
    if (next) useConflictReviewStore.getState().requestCardFocus(filePath, next.id);
  };
  const chooseRef = useRef(choose);
  chooseRef.current = choose;

  useEffect(() => {
    if (!card || !actions) return;
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as Node | null;
      if (!(target === document.body || (target && element.current?.contains(target)))) return;
      if (e.key === "Escape") actions.closeCard();
      else if (e.key === "ArrowLeft") chooseRef.current("left");
      else if (e.key === "ArrowRight") chooseRef.current("right");
      else return;
      e.preventDefault();
    };
    const onPointer = (e: PointerEvent) => {
      const target = e.target as Element | null;
      if (target?.closest?.(".conflict-card, .failure-banner")) return;
      actions.closeCard();
    };
    const onScroll = (e: Event) => {
      const target = e.target as Node | null;
      if (target && element.current?.contains(target)) return;
      if (performance.now() - shownAt.current < SCROLL_GRACE_MS) return;
      actions.closeCard();
    };
    document.addEventListener("keydown", onKey);
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("scroll", onScroll, true);
    return () => {
      document.removeEventListener("keydown", onKey);
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("scroll", onScroll, true);
    };
  }, [card, actions]);

  if (!card || !actions || !description?.rect || !runs) return null;
  const copy = COPY[description.kind];
  const point = (side: "left" | "right" | null) => {
    setPointed(side);
    actions.preview(side !== null && side === copy.previewSide ? card.id : null);
  };
  const pane = (side: "left" | "right") => {
    const c = copy[side];
    const hint = pointed === side ? c.pointedHint : c.restingHint;
    return (
      <button
        type="button"
        className="conflict-card__pane"
        data-side={side}
        data-pointed={pointed === side ? "true" : undefined}
        onPointerEnter={() => point(side)}
        onFocus={() => point(side)}
        onClick={() => choose(side)}
      >
        <span className="conflict-card__pane-head">
          <span className="conflict-card__title">{c.title}</span>
          {hint ? <span className="conflict-card__hint">{hint}</span> : null}
        </span>
        <span className="conflict-card__text">
          <Runs runs={side === "left" ? runs.mine : runs.theirs} mark={c.mark} empty={c.empty} />
        </span>
      </button>
    );
  };
  const previewing = pointed === copy.previewSide;
  return (
    <div
      ref={element}
      className="conflict-card"
      role="dialog"
      aria-label={copy.dialog}
      tabIndex={-1}
      data-kind={description.kind}
      style={position ? { left: position.left, top: position.top, width: position.width } : { visibility: "hidden" }}
      onPointerLeave={() => point(null)}
    >
      <div className="conflict-card__panes">
        {pane("left")}
        {pane("right")}
      </div>
      <div className="conflict-card__footer">
        <span className="conflict-card__keys">
          <kbd>←</kbd>
          <kbd>→</kbd>
        </span>
        <span className="conflict-card__footer-hint">{previewing ? copy.previewing : copy.resting}</span>
        {description.kind === "conflict" ? (
          <button
            type="button"
            className="lirn-button lirn-button--secondary"
            onClick={() => actions.choose(card.id, "both")}
          >
            Keep both
          </button>
        ) : null}
      </div>
    </div>
  );
}
