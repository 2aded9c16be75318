// Update check and install. This build has no updater yet: the check always
// fails, so the interactive check says so and no badge is shown.
import { create } from "zustand";
import { showBanner, updateBanner } from "../stores/banner";

export interface AppUpdateInfo {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
}

// The handle the install needs; opaque to callers.
export interface AppUpdate {
  readonly info: AppUpdateInfo;
}

export type UpdateProgressEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export const useAppUpdateInstallStore = create<{
  phase: "idle" | "installing" | "error";
  downloadedBytes: number;
  contentLength: number | null;
  error: string | null;
}>()(() => ({ phase: "idle", downloadedBytes: 0, contentLength: null, error: null }));

export async function checkForAppUpdate(): Promise<{ info: AppUpdateInfo; update: AppUpdate } | null> {
  return null;
}

export async function installAppUpdate(_update: AppUpdate, _onProgress: (event: UpdateProgressEvent) => void): Promise<void> {
  throw "Updates are not available in this build";
}

export async function checkForAppUpdateInteractively(): Promise<void> {
  const id = showBanner("Checking for updates…", undefined, { tone: "progress" });
  updateBanner(id, "Update check failed", "Check your connection and try again.", { tone: "error" });
}
