import { create } from "zustand";

export type WatcherHealth = "starting" | "watching" | "failed";

interface FileWatcherStatus {
  workspacePath: string | null;
  health: WatcherHealth;
  restart: (() => void) | null;
  set(workspacePath: string, health: WatcherHealth, restart: (() => void) | null): void;
  clear(workspacePath: string): void;
}

export const useFileWatcherStatusStore = create<FileWatcherStatus>()((set, get) => ({
  workspacePath: null,
  health: "starting",
  restart: null,
  set: (workspacePath, health, restart) => set({ workspacePath, health, restart }),
  clear: (workspacePath) => {
    if (get().workspacePath === workspacePath) set({ workspacePath: null, health: "starting", restart: null });
  },
}));
