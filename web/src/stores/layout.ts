import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { isPlainObject, systemPrefersDark } from "../shared/storage";

export type ThemeMode = "light" | "dark";
type SidebarView = "library" | "workspace";

export const LAYOUT_KEY = "lirn-layout";
const LAYOUT_VERSION = 7;
const SIDEBAR_MIN = 220;
const SIDEBAR_MAX = 400;
export const SIDEBAR_DEFAULT = 260;
const TEXT_SCALES = [0.8, 0.9, 1.1, 1.25, 1.5, 1.75, 2] as const;
const PER_FILE_LIMIT = 300;

export interface PersistedLayout {
  themeMode: ThemeMode;
  sidebarWidth: number;
  textScales: Record<string, number>;
  wideNotes: Record<string, true>;
}

interface LayoutState extends PersistedLayout {
  sidebarOpen: boolean;
  workspaceSidebarView: SidebarView;
  toggleSidebar(): void;
  setSidebarOpen(open: boolean): void;
  showWorkspaceLibrary(): void;
  showWorkspaceFiles(): void;
  setThemeMode(mode: ThemeMode): void;
  setSidebarWidth(width: number): void;
  resetSidebarWidth(): void;
  setTextScale(path: string, scale: number): void;
  setWideView(path: string, on: boolean): void;
}

export const clampSidebarWidth = (width: number) =>
  Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, Number.isFinite(width) ? width : SIDEBAR_DEFAULT));

const isScale = (v: unknown): v is number => (TEXT_SCALES as readonly number[]).includes(v as number);

// Keeps the newest `limit` keys in insertion order.
function keepLast<V>(record: Record<string, V>, limit: number): Record<string, V> {
  const entries = Object.entries(record);
  return Object.fromEntries(entries.slice(Math.max(0, entries.length - limit)));
}

function sanitiseTextScales(value: unknown): Record<string, number> {
  if (!isPlainObject(value)) return {};
  const out: Record<string, number> = {};
  for (const [path, scale] of Object.entries(value)) if (isScale(scale)) out[path] = scale;
  return keepLast(out, PER_FILE_LIMIT);
}

function sanitiseWideNotes(value: unknown): Record<string, true> {
  if (!isPlainObject(value)) return {};
  const out: Record<string, true> = {};
  for (const [path, on] of Object.entries(value)) if (on === true) out[path] = true;
  return keepLast(out, PER_FILE_LIMIT);
}

// Stored fields of any version other than the current one: only the fields
// named here survive.
function migrateLayout(stored: unknown, version: number, systemDark: boolean): Partial<PersistedLayout> {
  const s = isPlainObject(stored) ? stored : {};
  const out: Partial<PersistedLayout> = {};
  if (typeof s.sidebarWidth === "number") {
    const width = s.sidebarWidth === 240 && version < 4 ? 260 : s.sidebarWidth;
    out.sidebarWidth = clampSidebarWidth(width);
  }
  let mode = s.themeMode;
  if (version < 2 && (mode === "auto" || mode === undefined)) mode = systemDark ? "dark" : "light";
  if (mode === "light" || mode === "dark") out.themeMode = mode;
  if (isPlainObject(s.textScales)) out.textScales = sanitiseTextScales(s.textScales);
  if (isPlainObject(s.wideNotes)) out.wideNotes = sanitiseWideNotes(s.wideNotes);
  return out;
}

// Fields of the current version, laid over the defaults with their limits.
function sanitiseLayout(stored: unknown): Partial<PersistedLayout> {
  const s = isPlainObject(stored) ? stored : {};
  const out: Partial<PersistedLayout> = {};
  if (s.themeMode === "light" || s.themeMode === "dark") out.themeMode = s.themeMode;
  if (typeof s.sidebarWidth === "number") out.sidebarWidth = clampSidebarWidth(s.sidebarWidth);
  if (s.textScales !== undefined) out.textScales = sanitiseTextScales(s.textScales);
  if (s.wideNotes !== undefined) out.wideNotes = sanitiseWideNotes(s.wideNotes);
  return out;
}

export function createLayoutStore() {
  return create<LayoutState>()(
    persist(
      (set) => ({
        sidebarOpen: true,
        workspaceSidebarView: "library",
        themeMode: systemPrefersDark() ? "dark" : "light",
        sidebarWidth: SIDEBAR_DEFAULT,
        textScales: {},
        wideNotes: {},
        toggleSidebar: () => set((s) => ({ sidebarOpen: !s.sidebarOpen })),
        setSidebarOpen: (open) => set({ sidebarOpen: open }),
        showWorkspaceLibrary: () => set({ sidebarOpen: true, workspaceSidebarView: "library" }),
        showWorkspaceFiles: () => set({ sidebarOpen: true, workspaceSidebarView: "workspace" }),
        setThemeMode: (mode) => set({ themeMode: mode }),
        setSidebarWidth: (width) => set({ sidebarWidth: clampSidebarWidth(width) }),
        resetSidebarWidth: () => set({ sidebarWidth: SIDEBAR_DEFAULT }),
        setTextScale: (path, scale) =>
          set((s) => {
            const next = { ...s.textScales };
            delete next[path];
            if (isScale(scale)) next[path] = scale;
            else if (scale !== 1) return {};
            return { textScales: keepLast(next, PER_FILE_LIMIT) };
          }),
        setWideView: (path, on) =>
          set((s) => {
            const next = { ...s.wideNotes };
            delete next[path];
            if (on) next[path] = true;
            return { wideNotes: keepLast(next, PER_FILE_LIMIT) };
          }),
      }),
      {
        name: LAYOUT_KEY,
        version: LAYOUT_VERSION,
        storage: createJSONStorage(() => localStorage),
        partialize: (s) => ({
          themeMode: s.themeMode,
          sidebarWidth: s.sidebarWidth,
          textScales: s.textScales,
          wideNotes: s.wideNotes,
        }),
        migrate: (stored, version) => migrateLayout(stored, version, systemPrefersDark()) as PersistedLayout,
        merge: (stored, current) => ({ ...current, ...sanitiseLayout(stored) }),
      },
    ),
  );
}

export const useLayoutStore = createLayoutStore();
