import { create } from "zustand";

export interface MatchInfo {
  currentIndex: number;
  total: number;
}

// Something the find bar can search: a ProseMirror view, or an external
// editor (long notes, data views) with its own highlighting.
export interface FindController {
  // null: the search runs in the background and reports via setMatchInfo.
  update(query: string, caseSensitive: boolean): MatchInfo | null;
  step(direction: 1 | -1): MatchInfo | null;
  clear(refocus: boolean): void;
}

interface FindBarState {
  open: boolean;
  query: string;
  caseSensitive: boolean;
  currentIndex: number;
  total: number;
  searching: boolean;
  focusCounter: number;
}

const SEARCH_DEBOUNCE_MS = 180;

export const useFindBarStore = create<FindBarState>()(() => ({
  open: false,
  query: "",
  caseSensitive: false,
  currentIndex: -1,
  total: 0,
  searching: false,
  focusCounter: 0,
}));

let target: FindController | null = null;
let debounce: ReturnType<typeof setTimeout> | null = null;

function cancelDebounce() {
  if (debounce) clearTimeout(debounce);
  debounce = null;
}

function apply(info: MatchInfo | null) {
  if (info) useFindBarStore.setState({ currentIndex: info.currentIndex, total: info.total, searching: false });
  else useFindBarStore.setState({ searching: true });
}

function searchNow() {
  cancelDebounce();
  const { query, caseSensitive } = useFindBarStore.getState();
  if (!target) return;
  apply(target.update(query, caseSensitive));
}

// Connecting a target clears the highlights of the one before it.
export function connectFindTarget(next: FindController): MatchInfo | null {
  if (target && target !== next) target.clear(false);
  target = next;
  const { query, caseSensitive, open } = useFindBarStore.getState();
  if (!open) return null;
  const info = next.update(query, caseSensitive);
  apply(info);
  return info;
}

export function disconnectFindTarget(which: FindController): void {
  if (target !== which) return;
  which.clear(false);
  target = null;
}

export function isFindTarget(which: FindController): boolean {
  return target === which;
}

export function openFindBar(query?: string): void {
  const s = useFindBarStore.getState();
  useFindBarStore.setState({ open: true, focusCounter: s.focusCounter + 1, ...(query != null ? { query } : {}) });
}

export function closeFindBar(refocus = false): void {
  cancelDebounce();
  if (!useFindBarStore.getState().open) return;
  useFindBarStore.setState({ open: false, searching: false });
  target?.clear(refocus);
}

export function setQuery(text: string): void {
  useFindBarStore.setState({ query: text });
  cancelDebounce();
  debounce = setTimeout(searchNow, SEARCH_DEBOUNCE_MS);
}

export function toggleCaseSensitive(): void {
  useFindBarStore.setState({ caseSensitive: !useFindBarStore.getState().caseSensitive });
  searchNow();
}

function step(direction: 1 | -1) {
  if (debounce) searchNow();
  if (target) apply(target.step(direction));
}

export const next = () => step(1);
export const prev = () => step(-1);

export function setMatchInfo(info: MatchInfo): void {
  apply(info);
}

export function counterText(s: Pick<FindBarState, "query" | "currentIndex" | "total" | "searching">): string {
  if (!s.query) return "";
  if (s.searching) return "Searching…";
  if (s.total === 0) return "No matches";
  if (s.currentIndex < 0) return s.total === 1 ? "1 match" : `${s.total} matches`;
  return `${s.currentIndex + 1} of ${s.total}`;
}
