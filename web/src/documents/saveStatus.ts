// What the save engine last did for each open file: the saved pulse, write
// failures and recorded conflicts.
import { create } from "zustand";

export type FailureReason = "deleted" | "permission" | "disk-full" | "unknown" | "conflict" | "parse-error";

export interface DiskVersion {
  content: string;
  mtime: number;
  hash: string;
}

export interface FileFailure {
  reason: FailureReason;
  at: number;
  detail?: string;
}

const PULSE_MS = 500;

interface SaveStatusState {
  lastSavedAt: number | null;
  pulsing: boolean;
  failedFiles: Record<string, FileFailure>;
  conflicts: Record<string, { disk: DiskVersion }>;
  markSaved(): void;
  markFailed(path: string, reason: FailureReason, detail?: string): void;
  clearFailed(path: string): void;
  hasFailure(path: string): boolean;
  recordConflict(path: string, disk: DiskVersion): void;
  clearConflict(path: string): void;
  getConflict(path: string): { disk: DiskVersion } | undefined;
}

let pulseTimer: ReturnType<typeof setTimeout> | null = null;

const without = <T>(record: Record<string, T>, key: string): Record<string, T> => {
  const next = { ...record };
  delete next[key];
  return next;
};

export const useSaveStatusStore = create<SaveStatusState>()((set, get) => ({
  lastSavedAt: null,
  pulsing: false,
  failedFiles: {},
  conflicts: {},
  markSaved: () => {
    if (pulseTimer) clearTimeout(pulseTimer);
    pulseTimer = setTimeout(() => {
      pulseTimer = null;
      set({ pulsing: false });
    }, PULSE_MS);
    set({ lastSavedAt: Date.now(), pulsing: true });
  },
  markFailed: (path, reason, detail) => {
    const failure: FileFailure = { reason, at: Date.now() };
    if (detail !== undefined) failure.detail = detail;
    set((s) => ({ failedFiles: { ...s.failedFiles, [path]: failure } }));
  },
  clearFailed: (path) => {
    if (!(path in get().failedFiles)) return;
    set((s) => ({ failedFiles: without(s.failedFiles, path) }));
  },
  hasFailure: (path) => path in get().failedFiles,
  recordConflict: (path, disk) => {
    set((s) => ({
      conflicts: { ...s.conflicts, [path]: { disk } },
      failedFiles: { ...s.failedFiles, [path]: { reason: "conflict", at: Date.now() } },
    }));
  },
  clearConflict: (path) => {
    const s = get();
    const failed = s.failedFiles[path]?.reason === "conflict";
    if (!(path in s.conflicts) && !failed) return;
    set({
      conflicts: without(s.conflicts, path),
      failedFiles: failed ? without(s.failedFiles, path) : s.failedFiles,
    });
  },
  getConflict: (path) => get().conflicts[path],
}));

export const failureOf = (path: string): FileFailure | undefined => useSaveStatusStore.getState().failedFiles[path];
