// Leaving the page: the last edits (still inside the autosave delay, or in a
// write the page will not live to finish) go out with a keep-alive write
// against the baseline; a reviewed conflict is settled by keeping both.
import {
  adoptDiskVersion,
  autoSaver,
  bridgeClient,
  failureOf,
  flushPendingEdits,
  getBaseline,
  getCachedContent,
  KEEPALIVE_LIMIT_BYTES,
  sha256HexSync,
  utf8ByteLength,
} from "../documents";
import { useConflictReviewStore } from "../stores/conflictReview";
import { logWarn } from "../shared/log";

export interface LeaveClient {
  keepAliveWrite: typeof bridgeClient.keepAliveWrite;
}

const reviewing = (path: string) => useConflictReviewStore.getState().notices[path]?.phase === "reviewing";

// The cached text when it differs from the baseline, else null.
function dirtyText(path: string): string | null {
  const text = getCachedContent(path);
  const baseline = getBaseline(path);
  if (text === undefined || !baseline) return null;
  return sha256HexSync(text) === baseline.hash ? null : text;
}

// Sends what the page holds; returns true when a keep-alive write went out.
export function flushOnLeave(token: string, path: string, client: LeaveClient = bridgeClient): boolean {
  if (reviewing(path)) useConflictReviewStore.getState().actions[path]?.keepBoth();
  // The editor's batched edits reach the cache synchronously.
  void flushPendingEdits(path);
  const reason = failureOf(path)?.reason;
  if (reason === "deleted" || reason === "conflict") return false;
  const text = dirtyText(path);
  const baseline = getBaseline(path);
  if (text === null || !baseline) return false;
  const sent = client.keepAliveWrite(token, text, { expectedHash: baseline.hash, expectedMtime: baseline.mtime });
  if (sent === null) return false;
  // The keep-alive carries this text; the pending autosave would only meet
  // a refused precondition after it.
  autoSaver.discard(path);
  // When the page lives on (a hidden tab), the written version is the base.
  void sent.then((result) => {
    if (!result || getBaseline(path) !== baseline) return;
    adoptDiskVersion(path, { hash: result.hash, mtime: result.mtime, content: text });
  });
  return true;
}

// Whether leaving needs the browser's confirmation: a review in progress, or
// dirty text too large for a keep-alive write.
export function leaveNeedsConfirmation(path: string): boolean {
  if (reviewing(path)) return true;
  const text = dirtyText(path);
  if (text === null) return false;
  const base = getBaseline(path)!;
  return (
    utf8ByteLength(JSON.stringify({ content: text, expectedHash: base.hash, expectedMtime: base.mtime })) >
    KEEPALIVE_LIMIT_BYTES
  );
}

declare global {
  interface Window {
    __lirnLeaveWrites?: number;
  }
}

// Under automation only: how many keep-alive writes leaving has sent. The
// browser tests cannot see those requests, so a test that leaves the page
// reads this from its own later pagehide listener.
function countLeaveWrite() {
  if (typeof navigator !== "undefined" && navigator.webdriver)
    window.__lirnLeaveWrites = (window.__lirnLeaveWrites ?? 0) + 1;
}

export function installPageLeave(token: string, path: string): () => void {
  const flush = () => {
    try {
      if (flushOnLeave(token, path)) countLeaveWrite();
    } catch (error) {
      logWarn("flush on leaving failed", error);
    }
  };
  const onVisibility = () => {
    if (document.visibilityState === "hidden") flush();
  };
  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    void flushPendingEdits(path);
    if (!leaveNeedsConfirmation(path)) return;
    event.preventDefault();
    event.returnValue = "";
  };
  window.addEventListener("pagehide", flush);
  document.addEventListener("visibilitychange", onVisibility);
  window.addEventListener("beforeunload", onBeforeUnload);
  return () => {
    window.removeEventListener("pagehide", flush);
    document.removeEventListener("visibilitychange", onVisibility);
    window.removeEventListener("beforeunload", onBeforeUnload);
  };
}
