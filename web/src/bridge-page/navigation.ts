// Moving between bridge documents in one tab. Each history entry of a
// document page carries its position (lirnNavIndex); the high-water mark is
// the furthest position Forward can reach.
import { create } from "zustand";
import { logWarn } from "../shared/log";

export interface BrowserNavigationState {
  isLirnDoc: boolean;
  lirnNavIndex: number;
  highWaterMark: number;
  canGoBack: boolean;
  canGoForward: boolean;
}

const navIndexOf = (state: unknown): number => {
  const value = state && typeof state === "object" ? (state as Record<string, unknown>).lirnNavIndex : undefined;
  return typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : 0;
};

// The state after a history change; `pushed` is true when this page pushed it.
export function nextNavigationState(
  previous: BrowserNavigationState,
  pathname: string,
  historyState: unknown,
  pushed: boolean,
): BrowserNavigationState {
  const isLirnDoc = pathname.startsWith("/d/");
  if (!isLirnDoc) return { ...previous, isLirnDoc, canGoBack: false, canGoForward: false };
  const index = navIndexOf(historyState);
  const highWaterMark = pushed ? index : Math.max(previous.highWaterMark, index);
  return { isLirnDoc, lirnNavIndex: index, highWaterMark, canGoBack: index > 0, canGoForward: index < highWaterMark };
}

export const useBrowserNavigationStore = create<BrowserNavigationState>()(() => ({
  isLirnDoc: false,
  lirnNavIndex: 0,
  highWaterMark: 0,
  canGoBack: false,
  canGoForward: false,
}));

let pushedPending = false;

export function noteLocation(pathname: string, historyState: unknown): void {
  const pushed = pushedPending;
  pushedPending = false;
  useBrowserNavigationStore.setState((s) => nextNavigationState(s, pathname, historyState, pushed));
}

const isNavigableToken = (token: string): boolean => token !== "" && !/[/?#]/.test(token);

export type DocumentNavigator = (token: string, state: { lirnNavIndex: number }) => void;

// Refuses tokens that would leave the document route; true when it went.
export function navigateToDocument(token: string, go: DocumentNavigator): boolean {
  if (!isNavigableToken(token)) {
    logWarn("refusing to navigate to malformed document token");
    return false;
  }
  pushedPending = true;
  go(token, { lirnNavIndex: useBrowserNavigationStore.getState().lirnNavIndex + 1 });
  return true;
}
