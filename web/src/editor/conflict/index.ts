export { ConflictCard, placeCard } from "./ConflictCard";
export { compareWords, type WordRun } from "./wordRuns";
export {
  useConflictReviewStore,
  settleBeforeClose,
  settleAllBeforeQuit,
  reviewingCopy,
  changesCopy,
  settledCopy,
  SETTLED_NOTICE_MS,
  type ReviewNotice,
  type ReviewActions,
  type CardDescription,
  type Choice,
} from "../../stores/conflictReview";
