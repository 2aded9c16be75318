// How a failed write is recorded: by the kind the backend gave it, never by
// its text (a folder named "permissions" or a translated C library must not
// change the answer).
import { isHostError } from "../host/native";
import { logWarn } from "../shared/log";
import { StaleWriteError } from "./backend";
import { isBridgeClientError } from "./bridgeClient";
import { useSaveStatusStore, type FailureReason } from "./saveStatus";

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

const reasonOfKind: Record<string, FailureReason> = {
  "not-found": "deleted",
  permission: "permission",
  "no-space": "disk-full",
};

export function classifyWriteError(error: unknown): FailureReason {
  return isHostError(error) || isBridgeClientError(error) ? (reasonOfKind[error.kind] ?? "unknown") : "unknown";
}

// `clearsConflict`: a resolution that failed leaves no conflict behind.
export function recordWriteError(path: string, error: unknown, logLabel: string, clearsConflict = false): void {
  const store = useSaveStatusStore.getState();
  if (error instanceof StaleWriteError && error.current) {
    store.recordConflict(path, error.current);
    return;
  }
  if (isBridgeClientError(error)) {
    if (error.kind === "conflict" && error.current) {
      store.recordConflict(path, error.current);
      return;
    }
    if (error.kind === "deleted" || error.kind === "unknown-token") {
      store.clearConflict(path);
      store.markFailed(path, "deleted", error.message);
      return;
    }
  }
  const text = errorText(error);
  if (clearsConflict) store.clearConflict(path);
  store.markFailed(path, classifyWriteError(error), text);
  logWarn(logLabel, error);
}
