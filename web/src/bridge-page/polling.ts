// Stands in for the file watcher on the browser page: every 2 s the bridge's
// status of the document is compared with the last version seen, and a new
// version goes through the same external-change rule as on the desktop.
import {
  applyExternalChange,
  bridgeClient,
  defaultExternalChangeOps,
  failureOf,
  getBaseline,
  isBridgeClientError,
  isWriting,
  useSaveStatusStore,
  type BridgeDocumentBody,
  type BridgeDocumentStatus,
} from "../documents";

const POLL_INTERVAL_MS = 2_000;

declare global {
  interface Window {
    __lirnDocumentPolls?: number;
  }
}

// Under automation only: how many polls have ended, so the whole-program
// tests can wait for a poll that would have seen a change before they check
// that nothing changed.
function countPoll() {
  if (typeof navigator !== "undefined" && navigator.webdriver)
    window.__lirnDocumentPolls = (window.__lirnDocumentPolls ?? 0) + 1;
}

export interface PollCursor {
  fileStatus: "ready" | "deleted";
  hash: string | null;
  mtime: number | null;
}

export interface PollClient {
  status(token: string): Promise<BridgeDocumentStatus>;
  read(token: string): Promise<BridgeDocumentBody>;
}

const DELETED_CURSOR: PollCursor = { fileStatus: "deleted", hash: null, mtime: null };

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class DocumentPoller {
  private running = false;
  // A failure this poller recorded itself: a later good status clears it.
  private recordedUnknown = false;

  constructor(
    private readonly token: string,
    private readonly path: string,
    public cursor: PollCursor,
    private readonly client: PollClient = bridgeClient,
  ) {}

  private markDeleted(message: string) {
    const store = useSaveStatusStore.getState();
    store.clearConflict(this.path);
    store.markFailed(this.path, "deleted", message);
    this.cursor = DELETED_CURSOR;
  }

  private markUnknown(message: string) {
    useSaveStatusStore.getState().markFailed(this.path, "unknown", message);
    this.recordedUnknown = true;
  }

  private clearFailure() {
    const reason = failureOf(this.path)?.reason;
    if (reason !== undefined && reason !== "conflict") useSaveStatusStore.getState().clearFailed(this.path);
    this.recordedUnknown = false;
  }

  private clearRecordedUnknown() {
    if (!this.recordedUnknown) return;
    this.recordedUnknown = false;
    if (failureOf(this.path)?.reason === "unknown") useSaveStatusStore.getState().clearFailed(this.path);
  }

  // One tick; a tick asked for while another runs is skipped.
  async tick(): Promise<void> {
    if (this.running) return;
    this.running = true;
    try {
      await this.run();
    } finally {
      this.running = false;
      countPoll();
    }
  }

  private async run(): Promise<void> {
    let status: BridgeDocumentStatus;
    try {
      status = await this.client.status(this.token);
    } catch (error) {
      if (isBridgeClientError(error) && error.kind === "deleted") this.markDeleted(error.message);
      else this.markUnknown(errorText(error));
      return;
    }
    if (status.fileStatus === "deleted") {
      this.markDeleted("Lirn bridge document was deleted");
      return;
    }
    if (!status.hash || typeof status.mtime !== "number") {
      this.markUnknown("Bridge document status was incomplete");
      return;
    }
    this.clearRecordedUnknown();
    const c = this.cursor;
    if (c.fileStatus === status.fileStatus && c.hash === status.hash && c.mtime === status.mtime) return;
    if (isWriting(this.path)) return;

    const baseBefore = getBaseline(this.path);
    let body: BridgeDocumentBody;
    try {
      body = await this.client.read(this.token);
    } catch (error) {
      if (isBridgeClientError(error) && error.kind === "deleted") this.markDeleted(error.message);
      else this.markUnknown(errorText(error));
      return;
    }
    if (body.fileStatus === "deleted") {
      this.markDeleted("Lirn bridge document was deleted");
      return;
    }
    // A save that started or ended during the read makes the body stale: it
    // would put older text into the editor. The next tick reads again.
    if (isWriting(this.path) || getBaseline(this.path) !== baseBefore) return;
    this.cursor = { fileStatus: body.fileStatus, hash: body.hash, mtime: body.mtime };
    if (getBaseline(this.path)?.hash === body.hash) {
      this.clearFailure();
      return;
    }
    const ops = {
      ...defaultExternalChangeOps(() => [this.path]),
      readFileContent: async () => body.content,
      getFileMtime: async () => body.mtime,
      pathExists: async () => true,
    };
    const outcome = await applyExternalChange(this.path, ops);
    if (outcome === "reflected" || outcome === "unchanged") this.clearFailure();
  }
}

export function startPolling(poller: DocumentPoller, intervalMs = POLL_INTERVAL_MS): () => void {
  const timer = setInterval(() => void poller.tick(), intervalMs);
  return () => clearInterval(timer);
}
