// Applying the theme to the page, telling the native window, and keeping
// the windows in step through the "theme:sync" event.
import { emit, invoke, isDesktopHost, isWindowsChrome, listen } from "../host/native";
import { recordThemeToggle } from "../shared/perf";
import { logWarn } from "../shared/log";
import { useLayoutStore, type ThemeMode } from "./layout";

const THEME_SYNC_EVENT = "theme:sync";
const root = () => document.documentElement;

let toldNative: ThemeMode | null = null;
let pendingNative: Promise<void> | null = null;
let settleTimer: ReturnType<typeof setTimeout> | null = null;
let flipSeq = 0;

const isWorkspacePath = (path: string) => path.startsWith("/workspace") || path.startsWith("/documents");

export function rootBackgroundForPath(mode: ThemeMode, path: string): string {
  if (isWorkspacePath(path)) {
    if (isWindowsChrome() && root().getAttribute("data-backdrop") !== "mica")
      return mode === "dark" ? "#141417" : "#e9e9ec";
    return "transparent";
  }
  return mode === "dark" ? "#08090b" : "#fafafa";
}

function tellNative(mode: ThemeMode): Promise<void> {
  toldNative = mode;
  if (!isDesktopHost()) return Promise.resolve();
  pendingNative = invoke<void>("set_workspace_appearance", { dark: mode === "dark" }).catch((error) => {
    logWarn("set_workspace_appearance failed:", error);
  });
  return pendingNative;
}

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
const twoFrames = async () => {
  await frame();
  await frame();
};

export function applyThemeMode(mode: ThemeMode, path: string = location.pathname): void {
  const el = root();
  if (el.getAttribute("data-theme") !== mode) {
    const started = performance.now();
    const seq = ++flipSeq;
    if (settleTimer) clearTimeout(settleTimer);
    el.setAttribute("data-theme-transitioning", "true");
    el.setAttribute("data-theme", mode);
    void (async () => {
      await twoFrames();
      recordThemeToggle(performance.now() - started, document.getElementsByTagName("*").length);
      if (toldNative !== mode) void tellNative(mode);
      await twoFrames();
      if (seq !== flipSeq) return;
      settleTimer = setTimeout(() => {
        if (seq === flipSeq) el.removeAttribute("data-theme-transitioning");
      }, 300);
    })();
  } else if (toldNative !== mode) {
    void tellNative(mode);
  }
  el.style.background = rootBackgroundForPath(mode, path);
}

// The page's theme, told to the native window before the first reveal.
export function nativeAppearanceBeforeReveal(): Promise<void> {
  if (toldNative === null) {
    const mode = root().getAttribute("data-theme");
    if (mode === "light" || mode === "dark") return tellNative(mode);
  }
  return pendingNative ?? Promise.resolve();
}

function setThemeModeImmediately(mode: ThemeMode, _source: "local" | "peer"): void {
  applyThemeMode(mode);
  if (useLayoutStore.getState().themeMode !== mode) useLayoutStore.getState().setThemeMode(mode);
}

export function toggleThemeModeImmediately(source: "local" | "peer" = "local"): void {
  setThemeModeImmediately(useLayoutStore.getState().themeMode === "dark" ? "light" : "dark", source);
}

export async function adoptWindowsBackdrop(): Promise<void> {
  if (!isDesktopHost() || !isWindowsChrome()) return;
  try {
    if ((await invoke<string>("windows_backdrop")) === "mica") {
      root().setAttribute("data-backdrop", "mica");
      root().style.background = rootBackgroundForPath(useLayoutStore.getState().themeMode, location.pathname);
    }
  } catch {
    // the chrome stays solid
  }
}

// Emits every change of the stored mode and applies a peer's mode. A window
// that already has the mode ignores it, so a change settles after one hop.
export function startThemeSync(): () => void {
  const unsubscribe = useLayoutStore.subscribe((s, prev) => {
    if (s.themeMode === prev.themeMode || !isDesktopHost()) return;
    emit(THEME_SYNC_EVENT, s.themeMode).catch((error) => logWarn("theme:sync emit failed:", error));
  });
  const unlisten = listen<unknown>(THEME_SYNC_EVENT, (payload) => {
    if (payload !== "light" && payload !== "dark") return;
    if (payload === useLayoutStore.getState().themeMode) return;
    setThemeModeImmediately(payload, "peer");
  });
  return () => {
    unsubscribe();
    unlisten();
  };
}

// For tests: forget what the native window was told.
export function resetThemeStateForTests(): void {
  toldNative = null;
  pendingNative = null;
}
