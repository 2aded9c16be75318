// The browser document page keeps its own theme, apart from the desktop keys.
import { create } from "zustand";
import { readText, systemPrefersDark, writePreference } from "../shared/storage";
import type { ThemeMode } from "./layout";

const BROWSER_THEME_KEY = "lirn-browser-theme";

function storedMode(): ThemeMode {
  const v = readText(BROWSER_THEME_KEY);
  return v === "light" || v === "dark" ? v : systemPrefersDark() ? "dark" : "light";
}

function apply(mode: ThemeMode, path: string) {
  const el = document.documentElement;
  el.setAttribute("data-theme-transitioning", "true");
  el.setAttribute("data-theme", mode);
  el.style.background = path.startsWith("/workspace") ? "transparent" : mode === "dark" ? "#08090b" : "#fafafa";
  requestAnimationFrame(() => requestAnimationFrame(() => el.removeAttribute("data-theme-transitioning")));
}

interface BrowserThemeState {
  themeMode: ThemeMode;
  applyThemeMode(path: string): void;
  setThemeMode(mode: ThemeMode, path: string): void;
  toggleThemeMode(path: string): void;
}

export const useBrowserThemeStore = create<BrowserThemeState>()((set, get) => ({
  themeMode: storedMode(),
  applyThemeMode: (path) => apply(get().themeMode, path),
  setThemeMode: (mode, path) => {
    apply(mode, path);
    writePreference(BROWSER_THEME_KEY, mode);
    set({ themeMode: mode });
  },
  toggleThemeMode: (path) => get().setThemeMode(get().themeMode === "dark" ? "light" : "dark", path),
}));
