// Files marked as having no header row (the CSV view reads it).
import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { isPlainObject } from "../shared/storage";

function sanitise(value: unknown): Record<string, true> {
  if (!isPlainObject(value)) return {};
  const out: Record<string, true> = {};
  for (const [path, on] of Object.entries(value)) if (on === true) out[path] = true;
  return out;
}

interface CsvHeaderState {
  noHeader: Record<string, true>;
  setNoHeader(path: string, noHeader: boolean): void;
}

export const useCsvHeaderStore = create<CsvHeaderState>()(
  persist(
    (set) => ({
      noHeader: {},
      setNoHeader: (path, noHeader) =>
        set((s) => {
          const next = { ...s.noHeader };
          if (noHeader) next[path] = true;
          else delete next[path];
          return { noHeader: next };
        }),
    }),
    {
      name: "lirn-csv-header",
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ noHeader: s.noHeader }),
      merge: (stored, current) => ({ ...current, noHeader: sanitise(isPlainObject(stored) ? stored.noHeader : {}) }),
    },
  ),
);
