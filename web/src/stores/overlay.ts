import { create } from "zustand";

type SettingsTarget = "defaultMarkdown" | "useInAgent";

export interface OverlayState {
  commandPaletteOpen: boolean;
  commandPaletteMode: "all" | "files";
  helpSheetOpen: boolean;
  settingsOpen: boolean;
  settingsTarget: SettingsTarget;
  whatsNewOpen: boolean;
  toggleCommandPalette(): void;
  toggleCommandPaletteFiles(): void;
  openCommandPaletteFiles(): void;
  closeCommandPalette(): void;
  toggleHelpSheet(): void;
  closeHelpSheet(): void;
  openSettings(target?: SettingsTarget): void;
  toggleSettings(): void;
  closeSettings(): void;
  openWhatsNew(): void;
  closeWhatsNew(): void;
}

// Opening one overlay closes the other three.
const allClosed = {
  commandPaletteOpen: false,
  helpSheetOpen: false,
  settingsOpen: false,
  settingsTarget: "defaultMarkdown" as SettingsTarget,
  whatsNewOpen: false,
};

export const useOverlayStore = create<OverlayState>()((set, get) => ({
  ...allClosed,
  commandPaletteMode: "all",
  toggleCommandPalette: () => {
    const s = get();
    if (s.commandPaletteOpen && s.commandPaletteMode === "all") set({ commandPaletteOpen: false });
    else set({ ...allClosed, commandPaletteOpen: true, commandPaletteMode: "all" });
  },
  toggleCommandPaletteFiles: () => {
    const s = get();
    if (s.commandPaletteOpen && s.commandPaletteMode === "files") set({ commandPaletteOpen: false });
    else set({ ...allClosed, commandPaletteOpen: true, commandPaletteMode: "files" });
  },
  openCommandPaletteFiles: () => set({ ...allClosed, commandPaletteOpen: true, commandPaletteMode: "files" }),
  closeCommandPalette: () => set({ commandPaletteOpen: false }),
  toggleHelpSheet: () =>
    get().helpSheetOpen ? set({ helpSheetOpen: false }) : set({ ...allClosed, helpSheetOpen: true }),
  closeHelpSheet: () => set({ helpSheetOpen: false }),
  openSettings: (target = "defaultMarkdown") => set({ ...allClosed, settingsOpen: true, settingsTarget: target }),
  toggleSettings: () =>
    get().settingsOpen
      ? set({ settingsOpen: false, settingsTarget: "defaultMarkdown" })
      : set({ ...allClosed, settingsOpen: true }),
  closeSettings: () => set({ settingsOpen: false, settingsTarget: "defaultMarkdown" }),
  openWhatsNew: () => set({ ...allClosed, whatsNewOpen: true }),
  closeWhatsNew: () => set({ whatsNewOpen: false }),
}));

export const useFocusModeStore = create<{ active: boolean; idle: boolean; setActive(a: boolean): void }>()((set) => ({
  active: false,
  idle: false,
  setActive: (active) => set({ active, idle: false }),
}));
