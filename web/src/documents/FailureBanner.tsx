// The notice of the active file: its save failure with the ways out, or the
// merge review's notice.
import {
  TriangleAlertIcon,
  RefreshIcon,
  ChevronLeftIcon,
  ChevronRightIcon,
  TrashIcon,
  CheckIcon,
} from "../shared/icons";
import { useWorkspaceStore } from "../stores/workspace";
import {
  changesCopy,
  reviewingCopy,
  settledCopy,
  useConflictReviewStore,
  type ReviewNotice,
} from "../stores/conflictReview";
import {
  resolveConflictKeepMine,
  resolveConflictTakeTheirs,
  retryFailedSave,
  saveDeletedFileAgain,
} from "./resolutions";
import { useSaveStatusStore, type FailureReason } from "./saveStatus";
import "./failureBanner.css";

interface Action {
  label: string;
  run(): void;
}

type Tone = "notice" | "error";

const dismiss = (path: string) => () => useSaveStatusStore.getState().clearFailed(path);

function failureContent(
  reason: FailureReason,
  path: string,
  deletedActions: "workspace" | "browser",
): { tone: Tone; message: string; actions: Action[] } {
  const tryAgain = { label: "Try again", run: () => void retryFailedSave(path) };
  const dismissAction = { label: "Dismiss", run: dismiss(path) };
  switch (reason) {
    case "conflict":
      return {
        tone: "notice",
        message: "This note changed while you were writing.",
        actions: [
          { label: "Use the new version", run: () => void resolveConflictTakeTheirs(path) },
          { label: "Keep mine", run: () => void resolveConflictKeepMine(path) },
        ],
      };
    case "deleted":
      return {
        tone: "error",
        message: "This note was deleted. What you wrote is still here.",
        actions:
          deletedActions === "workspace"
            ? [
                { label: "Save it again", run: () => void saveDeletedFileAgain(path) },
                { label: "Close", run: () => useWorkspaceStore.getState().closeTabByPath(path) },
              ]
            : [dismissAction],
      };
    case "permission":
      return {
        tone: "error",
        message: "Lirn can’t save this note — the file is read-only.",
        actions: [tryAgain, dismissAction],
      };
    case "disk-full":
      return {
        tone: "error",
        message: "Your disk is full, so this note isn’t saved yet.",
        actions: [tryAgain, dismissAction],
      };
    case "parse-error":
      return {
        tone: "notice",
        message: "The new version of this note couldn’t be read. Yours is unchanged.",
        actions: [{ label: "OK", run: dismiss(path) }],
      };
    default:
      return { tone: "error", message: "Lirn couldn’t save this note.", actions: [tryAgain, dismissAction] };
  }
}

const ICONS = { conflict: RefreshIcon, deleted: TrashIcon, "parse-error": TriangleAlertIcon } as Record<
  string,
  typeof RefreshIcon
>;

function Buttons({ actions }: { actions: Action[] }) {
  return (
    <span className="failure-banner__actions">
      {actions.map((a, i) => (
        <button
          key={a.label}
          type="button"
          className={`lirn-button ${i === 0 ? "lirn-button--primary" : "lirn-button--secondary"}`}
          onClick={a.run}
        >
          {a.label}
        </button>
      ))}
    </span>
  );
}

function NoticeBanner({ path, notice, className }: { path: string; notice: ReviewNotice; className: string }) {
  const actions = useConflictReviewStore((s) => s.actions[path]);
  let message: string;
  let buttons: Action[] = [];
  let stepper: { index: number; count: number } | null = null;
  switch (notice.phase) {
    case "settled":
      message = settledCopy(notice.count);
      break;
    case "merged":
      message = "A new version came in while you were writing. Both are kept.";
      if (actions) {
        buttons = [{ label: "Show changes", run: () => actions.showChanges() }];
        if (notice.undoable) buttons.push({ label: "Undo", run: () => actions.undoMerge() });
      }
      break;
    case "changes":
      message = changesCopy(notice.count, notice.paragraphs);
      if (actions) buttons = [{ label: "Done", run: () => actions.hideChanges() }];
      stepper = notice.count > 1 ? notice : null;
      break;
    case "reviewing":
      message = reviewingCopy(notice.count, notice.paragraphs);
      // "Use all new" is the primary action, shown first.
      if (actions)
        buttons = [
          { label: "Use all new", run: () => actions.chooseAll("theirs") },
          { label: "Keep all mine", run: () => actions.chooseAll("mine") },
        ];
      stepper = notice.count > 1 ? notice : null;
      break;
  }
  return (
    <div
      className={className}
      data-tone="notice"
      data-plain={notice.phase === "settled" ? "true" : undefined}
      role="status"
      aria-live="polite"
    >
      <span className="failure-banner__icon" aria-hidden="true">
        {notice.phase === "settled" ? <CheckIcon size={14} /> : <RefreshIcon size={14} />}
      </span>
      <span className="failure-banner__label">{message}</span>
      {stepper ? (
        <>
          <span className="failure-banner__stepper">
            <button type="button" aria-label="Previous" disabled={stepper.index <= 0} onClick={() => actions?.step(-1)}>
              <ChevronLeftIcon size={14} />
            </button>
            <span className="failure-banner__count">
              {stepper.index + 1} of {stepper.count}
            </span>
            <button
              type="button"
              aria-label="Next"
              disabled={stepper.index >= stepper.count - 1}
              onClick={() => actions?.step(1)}
            >
              <ChevronRightIcon size={14} />
            </button>
          </span>
          <span className="failure-banner__divider" />
        </>
      ) : null}
      {buttons.length > 0 ? <Buttons actions={buttons} /> : null}
    </div>
  );
}

export function FailureBanner({
  filePath,
  deletedActions = "workspace",
  variant = "banner",
}: {
  filePath: string;
  deletedActions?: "workspace" | "browser";
  variant?: "banner" | "toast";
}) {
  const failure = useSaveStatusStore((s) => s.failedFiles[filePath]);
  const notice = useConflictReviewStore((s) => s.notices[filePath]);
  const className = variant === "toast" ? "failure-banner failure-banner--toast" : "failure-banner";
  if (notice && (!failure || failure.reason === "conflict"))
    return <NoticeBanner path={filePath} notice={notice} className={className} />;
  if (!failure) return null;
  const content = failureContent(failure.reason, filePath, deletedActions);
  const Icon = ICONS[failure.reason] ?? TriangleAlertIcon;
  return (
    <div className={className} data-tone={content.tone} data-reason={failure.reason} role="status" aria-live="polite">
      <span className="failure-banner__icon" aria-hidden="true">
        <Icon size={14} />
      </span>
      <span className="failure-banner__label">{content.message}</span>
      <Buttons actions={content.actions} />
    </div>
  );
}
