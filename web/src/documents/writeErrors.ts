// How a failed write is recorded: bridge errors by kind, everything else by
// the fragments of its text.
import { logWarn } from "../shared/log";
import { isBridgeClientError } from "./bridgeClient";
import { useSaveStatusStore, type FailureReason } from "./saveStatus";

export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function classifyWriteError(text: string): FailureReason {
  const t = text.toLowerCase();
  if (t.includes("permission") || t.includes("eacces") || t.includes("read-only")) return "permission";
  if (t.includes("no space") || t.includes("enospc") || t.includes("disk full")) return "disk-full";
  if (t.includes("no such") || t.includes("enoent") || t.includes("not found")) return "deleted";
  return "unknown";
}

// `clearsConflict`: a resolution that failed leaves no conflict behind.
export function recordWriteError(path: string, error: unknown, logLabel: string, clearsConflict = false): void {
  const store = useSaveStatusStore.getState();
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
  store.markFailed(path, classifyWriteError(text), text);
  logWarn(logLabel, error);
}
