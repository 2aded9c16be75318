// The native updater and the restart after it. The page never hands the
// native side an address or a signature: `check` answers an id, and the
// install names that id.
import { invoke, isDesktopHost, listen } from "./native";

export interface UpdateMetadata {
  id: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

interface ProgressPayload {
  id: number;
  event: string;
  data?: { contentLength?: number | null; chunkLength?: number };
}

const PROGRESS_EVENT = "updater://download-progress";

function toDownloadEvent(p: ProgressPayload): DownloadEvent | null {
  if (p.event === "Started") {
    const length = p.data?.contentLength;
    return { event: "Started", data: typeof length === "number" ? { contentLength: length } : {} };
  }
  if (p.event === "Progress") return { event: "Progress", data: { chunkLength: Number(p.data?.chunkLength ?? 0) } };
  if (p.event === "Finished") return { event: "Finished" };
  return null;
}

export class Update {
  readonly id: number;
  readonly version: string;
  readonly currentVersion: string;
  readonly date: string | undefined;
  readonly body: string | undefined;

  constructor(meta: UpdateMetadata) {
    this.id = meta.id;
    this.version = meta.version;
    this.currentVersion = meta.currentVersion;
    this.date = meta.date ?? undefined;
    this.body = meta.body ?? undefined;
  }

  // Downloads, verifies and installs; progress events go to `onEvent`.
  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const off = listen<ProgressPayload>(PROGRESS_EVENT, (payload) => {
      if (!payload || payload.id !== this.id) return;
      const event = toDownloadEvent(payload);
      if (event) onEvent?.(event);
    });
    try {
      await invoke<null>("plugin:updater|download_and_install", { id: this.id });
    } finally {
      off();
    }
  }
}

export const updater = {
  // Null when there is no newer version; rejects when the check failed.
  async check(): Promise<Update | null> {
    if (!isDesktopHost()) return null;
    const meta = await invoke<UpdateMetadata | null>("plugin:updater|check");
    return meta ? new Update(meta) : null;
  },
};

export const processHost = {
  restart: () => invoke<void>("plugin:process|restart"),
};
