// Checking for a newer Lirn, installing it and restarting; the install
// state the update badge shows.
import { create } from "zustand";
import { processHost, updater, type DownloadEvent, type Update } from "../host";
import { logWarn } from "../shared/log";
import { showBanner, updateBanner } from "../stores/banner";
import { queryClient, queryKeys } from "../stores/queryClient";

interface AppUpdateInfo {
  version: string;
  currentVersion: string;
  date?: string;
  body?: string;
}

export interface AppUpdate {
  info: AppUpdateInfo;
  update: Update;
}

type UpdateInstallPhase = "idle" | "installing" | "error";

export interface UpdateInstallState {
  phase: UpdateInstallPhase;
  downloadedBytes: number;
  contentLength: number | null;
  error: string | null;
}

const idle: UpdateInstallState = { phase: "idle", downloadedBytes: 0, contentLength: null, error: null };

export const useUpdateInstallStore = create<UpdateInstallState>()(() => ({ ...idle }));

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

// Throws when the check itself failed, so callers can tell that apart from
// "no update".
async function requestAppUpdate(): Promise<AppUpdate | null> {
  const update = await updater.check();
  if (!update) return null;
  const info: AppUpdateInfo = { version: update.version, currentVersion: update.currentVersion };
  if (update.date) info.date = update.date;
  if (update.body) info.body = update.body;
  return { info, update };
}

export async function checkForAppUpdate(): Promise<AppUpdate | null> {
  try {
    return await requestAppUpdate();
  } catch (error) {
    logWarn("update check failed", errorText(error));
    return null;
  }
}

// Downloads and installs, then restarts into the new version.
async function installAppUpdate(update: Update, onEvent: (event: DownloadEvent) => void): Promise<void> {
  await update.downloadAndInstall(onEvent);
  await processHost.restart();
}

export async function checkForAppUpdateInteractively(): Promise<void> {
  const id = showBanner("Checking for updates…", undefined, { tone: "progress" });
  let found: AppUpdate | null;
  try {
    found = await queryClient.fetchQuery({ queryKey: queryKeys.appUpdate, queryFn: requestAppUpdate, staleTime: 0 });
  } catch (error) {
    logWarn("update check failed", errorText(error));
    updateBanner(id, "Update check failed", "Check your connection and try again.", { tone: "error" });
    return;
  }
  if (found) {
    updateBanner(
      id,
      `Lirn ${found.info.version} is available`,
      "Use the update pill in the sidebar header to install.",
    );
  } else {
    updateBanner(id, "You're up to date");
  }
}

export function applyDownloadEvent(state: UpdateInstallState, event: DownloadEvent): UpdateInstallState {
  if (event.event === "Started")
    return { ...state, contentLength: event.data.contentLength ?? null, downloadedBytes: 0 };
  if (event.event === "Progress") return { ...state, downloadedBytes: state.downloadedBytes + event.data.chunkLength };
  return state;
}

// Never 100 before the restart: the install is not done when the bytes are.
export function installPercent(downloadedBytes: number, contentLength: number | null): number {
  if (!contentLength || contentLength <= 0) return 0;
  return Math.min(99, Math.max(0, Math.floor((downloadedBytes / contentLength) * 100)));
}

// The badge's click: install (or retry); success restarts the program.
export async function startAppUpdateInstall(found: AppUpdate): Promise<void> {
  const store = useUpdateInstallStore;
  if (store.getState().phase === "installing") return;
  store.setState({ ...idle, phase: "installing" });
  try {
    await installAppUpdate(found.update, (event) => store.setState((s) => applyDownloadEvent(s, event)));
  } catch (error) {
    const message = errorText(error);
    logWarn("update install failed", message);
    store.setState({ phase: "error", error: message });
  }
}
