// Per note: whether its Properties panel is open and whether a new property
// is being added.
import { create } from "zustand";

interface PanelState {
  open: boolean;
  adding: boolean;
}

interface PropertiesStore {
  panels: Record<string, PanelState>;
  toggle(path: string): void;
  startAdding(path: string): void;
  stopAdding(path: string): void;
}

const DEFAULT: PanelState = { open: true, adding: false };

export const usePropertiesStore = create<PropertiesStore>()((set) => {
  const patch = (path: string, change: Partial<PanelState>) =>
    set((s) => ({ panels: { ...s.panels, [path]: { ...(s.panels[path] ?? DEFAULT), ...change } } }));
  return {
    panels: {},
    toggle: (path) =>
      set((s) => ({
        panels: { ...s.panels, [path]: { ...(s.panels[path] ?? DEFAULT), open: !(s.panels[path] ?? DEFAULT).open } },
      })),
    startAdding: (path) => patch(path, { open: true, adding: true }),
    stopAdding: (path) => patch(path, { adding: false }),
  };
});

export const panelState = (s: PropertiesStore, path: string): PanelState => s.panels[path] ?? DEFAULT;
