// View actions with no other home: text size, wide view and focus mode.
import { create } from "zustand";
import { currentWindow } from "../host/window";
import { extensionOf } from "../shared/fileKinds";
import { logWarn } from "../shared/log";
import { useLayoutStore } from "../stores/layout";
import { useFocusModeStore } from "../stores/overlay";
import { activeTab, useWorkspaceStore } from "../stores/workspace";

const TEXT_SCALE_STEPS = [0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2];
const EPSILON = 1e-9;
const LABEL_MS = 1200;

export function nextTextScale(current: number, direction: 1 | -1): number {
  const steps = TEXT_SCALE_STEPS;
  let at = steps.findIndex((s) => s >= current - EPSILON);
  if (at < 0) at = steps.length;
  const onStep = at < steps.length && Math.abs(steps[at]! - current) <= EPSILON;
  const index = direction === 1 ? (onStep ? at + 1 : at) : at - 1;
  return steps[Math.min(steps.length - 1, Math.max(0, index))]!;
}

export const textScaleLabel = (scale: number) =>
  Math.abs(scale - 1) <= EPSILON ? "Actual size" : `${Math.round(scale * 100)}%`;

// The text-size chip: the label shown, and the last one kept for the fade.
export const useTextSizeLabelStore = create<{ label: string | null; lastLabel: string | null }>()(() => ({
  label: null,
  lastLabel: null,
}));
let labelTimer: ReturnType<typeof setTimeout> | null = null;

function showTextSizeLabel(label: string): void {
  useTextSizeLabelStore.setState({ label, lastLabel: label });
  if (labelTimer !== null) clearTimeout(labelTimer);
  labelTimer = setTimeout(() => {
    labelTimer = null;
    useTextSizeLabelStore.setState({ label: null });
  }, LABEL_MS);
}

const resizeNextFrame = () => requestAnimationFrame(() => window.dispatchEvent(new Event("resize")));

function applyScale(next: (current: number) => number): void {
  const tab = activeTab(useWorkspaceStore.getState());
  if (!tab) return;
  const layout = useLayoutStore.getState();
  const current = layout.textScales[tab.filePath] ?? 1;
  const scale = next(current);
  if (Math.abs(scale - current) > EPSILON) {
    layout.setTextScale(tab.filePath, scale);
    resizeNextFrame();
  }
  showTextSizeLabel(textScaleLabel(scale));
}

export const zoomIn = () => applyScale((c) => nextTextScale(c, 1));
export const zoomOut = () => applyScale((c) => nextTextScale(c, -1));
export const actualSize = () => applyScale(() => 1);

const MARKDOWN = new Set(["md", "markdown", "mdown"]);
export const isMarkdownPath = (path: string) => MARKDOWN.has(extensionOf(path)) && !path.startsWith("lirn-bridge://");

export function toggleWideView(): void {
  const tab = activeTab(useWorkspaceStore.getState());
  if (!tab || !isMarkdownPath(tab.filePath)) return;
  const layout = useLayoutStore.getState();
  layout.setWideView(tab.filePath, layout.wideNotes[tab.filePath] !== true);
  resizeNextFrame();
}

// Focus mode -----------------------------------------------------------------

const IDLE_MS = 2000;
let stopWatching: (() => void) | null = null;
let previousFocus: Element | null = null;

function usable(el: Element | null): el is HTMLElement {
  if (!(el instanceof HTMLElement) || !el.isConnected || el === document.body) return false;
  if (el.closest("[inert]")) return false;
  return el.getClientRects().length > 0;
}

function activeEditorSurface(): HTMLElement | null {
  const pane = document.querySelector('.editor-area__content[data-active="true"]');
  if (!pane) return null;
  return pane.querySelector<HTMLElement>(".ProseMirror[contenteditable='true'], .cm-content, [tabindex='0']");
}

function restoreFocus(): void {
  requestAnimationFrame(() => {
    if (!document.hasFocus()) {
      void currentWindow.setFocus().catch((error) => logWarn("could not take the keyboard back:", error));
    }
    const current = document.activeElement;
    if (usable(current)) return;
    if (usable(previousFocus)) return previousFocus.focus();
    activeEditorSurface()?.focus();
  });
}

function startWatching(): () => void {
  let idleTimer: ReturnType<typeof setTimeout> | null = null;
  let fullscreen = false;
  let read = 0;
  const store = useFocusModeStore;
  const clearIdle = () => {
    if (idleTimer !== null) clearTimeout(idleTimer);
    idleTimer = null;
  };
  const arm = () => {
    clearIdle();
    if (store.getState().idle) store.setState({ idle: false });
    if (fullscreen) idleTimer = setTimeout(() => store.setState({ idle: true }), IDLE_MS);
  };
  const readFullscreen = () => {
    const mine = ++read;
    void currentWindow.isFullscreen().then((now) => {
      if (mine !== read) return;
      const was = fullscreen;
      fullscreen = now;
      if (now && !was) arm();
      if (!now && was) {
        clearIdle();
        store.setState({ idle: false });
        restoreFocus();
      }
    });
  };
  window.addEventListener("pointermove", arm, true);
  window.addEventListener("pointerdown", arm, true);
  window.addEventListener("resize", readFullscreen);
  const offResize = currentWindow.onResized(readFullscreen);
  readFullscreen();
  const offTabs = useWorkspaceStore.subscribe((s) => {
    if (!activeTab(s)) exitFocusMode();
  });
  return () => {
    clearIdle();
    window.removeEventListener("pointermove", arm, true);
    window.removeEventListener("pointerdown", arm, true);
    window.removeEventListener("resize", readFullscreen);
    offResize();
    offTabs();
  };
}

export function enterFocusMode(): boolean {
  if (useFocusModeStore.getState().active) return true;
  if (!activeTab(useWorkspaceStore.getState())) return false;
  previousFocus = document.activeElement;
  useFocusModeStore.setState({ active: true, idle: false });
  stopWatching = startWatching();
  restoreFocus();
  return true;
}

export function exitFocusMode(): void {
  if (!useFocusModeStore.getState().active) return;
  stopWatching?.();
  stopWatching = null;
  useFocusModeStore.setState({ active: false, idle: false });
  restoreFocus();
}

export const toggleFocusMode = () => (useFocusModeStore.getState().active ? exitFocusMode() : void enterFocusMode());

export function toggleSidebarOrLeaveFocus(): void {
  if (useFocusModeStore.getState().active) {
    exitFocusMode();
    useLayoutStore.getState().setSidebarOpen(true);
  } else useLayoutStore.getState().toggleSidebar();
}
