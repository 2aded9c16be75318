// Open files with unseen changes made outside Lirn.
import { create } from "zustand";

export const useExternalChangeStore = create<{ changed: Set<string>; mark(path: string): void; dismiss(path: string): void }>()((set, get) => ({
  changed: new Set(),
  mark: (path) => {
    if (get().changed.has(path)) return;
    set((s) => ({ changed: new Set(s.changed).add(path) }));
  },
  dismiss: (path) => {
    if (!get().changed.has(path)) return;
    set((s) => {
      const next = new Set(s.changed);
      next.delete(path);
      return { changed: next };
    });
  },
}));
