// Disk versions of open files that the editor has not taken yet, and the
// lines they changed (for the tab bar's mark and the editors' gutters).
import { create } from "zustand";
import type { DiskVersion } from "./saveStatus";
import { noteTaken } from "./baselines";

// `replaced`: the editor's text the watcher read before it published the
// version. An editor whose text moved on since holds keys typed meanwhile.
// `base`: the disk version that text descends from.
export type ExternalVersion = DiskVersion & { replaced?: string; base?: DiskVersion };

interface ExternalChangeState {
  pendingExternal: Record<string, ExternalVersion>;
  changedFiles: Record<string, number[]>;
  publishExternalChange(path: string, version: ExternalVersion, lines: number[]): void;
  peekExternal(path: string): ExternalVersion | undefined;
  takeExternal(path: string): ExternalVersion | undefined;
  setChangedLines(path: string, lines: number[]): void;
  dismissChanges(path: string): void;
  hasChanges(path: string): boolean;
}

const without = <T>(record: Record<string, T>, key: string): Record<string, T> => {
  const next = { ...record };
  delete next[key];
  return next;
};

export const useExternalChangeStore = create<ExternalChangeState>()((set, get) => ({
  pendingExternal: {},
  changedFiles: {},
  publishExternalChange: (path, version, lines) =>
    set((s) => {
      // The editor has not taken the earlier version: its text is still the
      // one that version replaced.
      const earlier = s.pendingExternal[path];
      const next =
        earlier?.replaced !== undefined && version.replaced !== undefined
          ? { ...version, replaced: earlier.replaced, base: earlier.base }
          : version;
      return {
        pendingExternal: { ...s.pendingExternal, [path]: next },
        changedFiles: { ...s.changedFiles, [path]: lines.length > 0 ? lines : [1] },
      };
    }),
  peekExternal: (path) => get().pendingExternal[path],
  takeExternal: (path) => {
    const version = get().pendingExternal[path];
    if (!version) return undefined;
    // Whoever takes the version puts it into the editor at once.
    noteTaken(path, version.hash);
    set((s) => ({ pendingExternal: without(s.pendingExternal, path) }));
    return version;
  },
  setChangedLines: (path, lines) =>
    set((s) => ({
      changedFiles: lines.length > 0 ? { ...s.changedFiles, [path]: lines } : without(s.changedFiles, path),
    })),
  dismissChanges: (path) => {
    if (!(path in get().changedFiles)) return;
    set((s) => ({ changedFiles: without(s.changedFiles, path) }));
  },
  hasChanges: (path) => path in get().changedFiles,
}));
