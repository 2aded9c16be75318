// The merge review's shared state per file: the notice the banner shows, the
// open conflict card and the actions the file's editor registered.
import { create } from "zustand";

export const SETTLED_NOTICE_MS = 2_400;
const MERGED_NOTICE_MS = 6_000;

export type ReviewNotice =
  | { phase: "reviewing"; count: number; index: number; paragraphs: boolean }
  | { phase: "changes"; count: number; index: number; paragraphs: boolean }
  | { phase: "settled"; count: number }
  | { phase: "merged"; undoable: boolean };

export type CardSide = string | { textContent: string }[];

export interface CardDescription {
  kind: "conflict" | "change";
  mine: CardSide;
  theirs: CardSide;
  rect: { top: number; bottom: number; left: number; width: number } | null;
}

export type Choice = "mine" | "theirs" | "both";

export interface ReviewActions {
  step(delta: 1 | -1): void;
  choose(id: number, choice: Choice): void;
  chooseAll(choice: "mine" | "theirs"): void;
  keepBoth(): void;
  undoMerge(): void;
  describeCard(id: number): CardDescription | null;
  preview(id: number | null): void;
  closeCard(): void;
  showChanges(): void;
  hideChanges(): void;
  putBack(id: number): void;
  keepChange(id: number): void;
}

interface OpenCard {
  id: number;
  tick: number;
}

interface ConflictReviewState {
  notices: Record<string, ReviewNotice>;
  actions: Record<string, ReviewActions>;
  cards: Record<string, OpenCard>;
  cardFocus: Record<string, number>;
  setNotice(path: string, notice: ReviewNotice | null): void;
  reviseNotice(path: string, notice: ReviewNotice): void;
  setCard(path: string, id: number | null): void;
  requestCardFocus(path: string, id: number | null): void;
  setActions(path: string, actions: ReviewActions | null): void;
}

const timers = new Map<string, ReturnType<typeof setTimeout>>();
let ticks = 0;

function put<T>(record: Record<string, T>, key: string, value: T | null): Record<string, T> {
  const next = { ...record };
  if (value === null) delete next[key];
  else next[key] = value;
  return next;
}

export const useConflictReviewStore = create<ConflictReviewState>()((set, get) => ({
  notices: {},
  actions: {},
  cards: {},
  cardFocus: {},
  setNotice: (path, notice) => {
    const timer = timers.get(path);
    if (timer) clearTimeout(timer);
    timers.delete(path);
    set((s) => ({ notices: put(s.notices, path, notice) }));
    if (!notice || (notice.phase !== "settled" && notice.phase !== "merged")) return;
    const phase = notice.phase;
    timers.set(
      path,
      setTimeout(
        () => {
          timers.delete(path);
          if (get().notices[path]?.phase === phase) set((s) => ({ notices: put(s.notices, path, null) }));
        },
        phase === "settled" ? SETTLED_NOTICE_MS : MERGED_NOTICE_MS,
      ),
    );
  },
  reviseNotice: (path, notice) => {
    if (!get().notices[path]) return;
    set((s) => ({ notices: put(s.notices, path, notice) }));
  },
  setCard: (path, id) => set((s) => ({ cards: put(s.cards, path, id === null ? null : { id, tick: ++ticks }) })),
  requestCardFocus: (path, id) => set((s) => ({ cardFocus: put(s.cardFocus, path, id) })),
  setActions: (path, actions) => set((s) => ({ actions: put(s.actions, path, actions) })),
}));

export function settleBeforeClose(path: string): void {
  const s = useConflictReviewStore.getState();
  if (s.notices[path]?.phase === "reviewing") s.actions[path]?.keepBoth();
  useConflictReviewStore.getState().setNotice(path, null);
}

export function settleAllBeforeQuit(): void {
  const s = useConflictReviewStore.getState();
  for (const [path, notice] of Object.entries(s.notices)) if (notice.phase === "reviewing") s.actions[path]?.keepBoth();
}

const noun = (paragraphs: boolean) => (paragraphs ? "paragraph" : "place");

export const reviewingCopy = (count: number, paragraphs: boolean) =>
  count === 1
    ? `One ${noun(paragraphs)} changed while you were writing.`
    : `${count} ${noun(paragraphs)}s changed while you were writing.`;

export const changesCopy = (count: number, paragraphs: boolean) =>
  count === 1
    ? `The new version changed one ${noun(paragraphs)}.`
    : `The new version changed ${count} ${noun(paragraphs)}s.`;

export const settledCopy = (count: number) =>
  count <= 1
    ? "Settled and saved."
    : count === 2
      ? "Both are settled and saved."
      : `All ${count} are settled and saved.`;
