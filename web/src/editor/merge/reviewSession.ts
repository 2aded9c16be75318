// What a merge review tells the rest of the program, for either editor: the
// saves it holds and releases, the banner's notice, the open card and the
// card actions the banner calls.
import { getBaseline, holdSaves, isHeld, releaseSaves, useSaveStatusStore } from "../../documents";
import {
  useConflictReviewStore,
  type CardDescription,
  type Choice,
  type ReviewActions,
} from "../../stores/conflictReview";
import { noticeOf, stepFrom, type Review, type ReviewCommand, type Span } from "./reviewModel";

type Conflict = ReturnType<ReturnType<typeof useSaveStatusStore.getState>["getConflict"]>;

// The editor side of the card actions.
export interface ReviewDriver<P extends Span, C extends Span> {
  review(): Review<P, C> | undefined;
  send(cmd: ReviewCommand): void;
  // make the place or change active, its card open, and scroll to it
  goTo(r: Span): void;
  decide(ids: number[], choice: Choice): void;
  keepBoth(): void;
  undoMerge(): void;
  putBack(id: number): void;
  describe(id: number): CardDescription | null;
}

export function reviewActions<P extends Span, C extends Span>(d: ReviewDriver<P, C>): ReviewActions {
  return {
    step: (delta) => {
      const s = d.review();
      const next = s && stepFrom(s, delta);
      if (next) d.goTo(next);
    },
    choose: (id, choice) => d.decide([id], choice),
    chooseAll: (choice) => d.decide(d.review()?.places.map((p) => p.id) ?? [], choice),
    keepBoth: () => d.keepBoth(),
    undoMerge: () => d.undoMerge(),
    describeCard: (id) => d.describe(id),
    preview: (id) => d.send({ type: "preview", id }),
    closeCard: () => d.send({ type: "card", id: null }),
    showChanges: () => d.send({ type: "showing", on: true }),
    hideChanges: () => d.send({ type: "showing", on: false }),
    putBack: (id) => d.putBack(id),
    keepChange: (id) => d.send({ type: "dropChange", id, putBack: null }),
  };
}

export interface ReviewSessionHost {
  filePath: string;
  actions: ReviewActions;
  // the places open in the editor now
  openPlaces(): number;
  // end the review in the editor
  close(): void;
  // the file text a held save writes
  heldText(): string | null;
  // every place decided: write the note at once
  onSettled(): void;
  // after the file's conflict changed
  onConflict?(conflict: Conflict): void;
}

export class ReviewSession {
  private published = "";
  private card: number | null = null;
  private destroyed = false;
  private readonly unsubscribe: () => void;

  constructor(private readonly host: ReviewSessionHost) {
    const path = host.filePath;
    useConflictReviewStore.getState().setActions(path, host.actions);
    // "Use the new version" or "Keep mine" on the banner ends the review.
    let had = !!useSaveStatusStore.getState().getConflict(path);
    this.unsubscribe = useSaveStatusStore.subscribe((st) => {
      const conflict = st.conflicts[path];
      if (had && !conflict && !this.destroyed && isHeld(path) && host.openPlaces() > 0) {
        releaseSaves(path, { discard: true });
        host.close();
      }
      had = !!conflict;
      host.onConflict?.(conflict);
    });
  }

  private get path() {
    return this.host.filePath;
  }

  readonly heldText = (): string | null => (this.destroyed ? null : this.host.heldText());

  // After each step of the review: a place undone opens again and holds the
  // saves, the last one decided releases them; the notice and card follow.
  update<P extends Span, C extends Span>(
    s: Review<P, C>,
    was: Review<P, C> | undefined,
    look: { paragraphs: { place(p: P): boolean; change(c: C): boolean }; mergeLost: boolean },
  ): void {
    if (s.event === "reopened" && !isHeld(this.path))
      holdSaves(this.path, getBaseline(this.path)?.content ?? "", this.heldText);
    if (s.event === "decided") {
      this.ended();
      this.host.onSettled();
    }
    this.publish(noticeOf(s, was, look.paragraphs), look.mergeLost);
    if (s.card !== this.card) {
      this.card = s.card;
      useConflictReviewStore.getState().setCard(this.path, s.card);
    }
  }

  // The conflict is settled: saves write the text as it stands.
  ended(): void {
    releaseSaves(this.path, { discard: true });
    useSaveStatusStore.getState().clearConflict(this.path);
  }

  private publish(notice: ReturnType<typeof noticeOf>, mergeLost: boolean): void {
    const store = useConflictReviewStore.getState();
    if (notice !== undefined) {
      const key = JSON.stringify(notice);
      if (key !== this.published || notice === null || notice.phase === "settled" || notice.phase === "merged") {
        this.published = key;
        store.setNotice(this.path, notice);
      }
    } else if (mergeLost && store.notices[this.path]?.phase === "merged") {
      store.reviseNotice(this.path, { phase: "merged", undoable: false });
    }
  }

  destroy(): void {
    this.destroyed = true;
    this.unsubscribe();
    const store = useConflictReviewStore.getState();
    store.setActions(this.path, null);
    store.setCard(this.path, null);
  }
}
