import { create } from "zustand";
import type { PopupTarget } from "./popupTarget";

const POPUP_CLOSING_MS = 120;

interface Coords {
  left: number;
  top: number;
  bottom: number;
}

export interface WikilinkPickerState {
  open: boolean;
  closing: boolean;
  target: PopupTarget | null;
  from: number;
  to: number;
  source: "slash" | "inline";
  query: string;
  coords: Coords | null;
  focusedIndex: number;
  resultCount: number;
  // Installed by the picker: inserts the result at that index.
  confirm: ((index: number) => void) | null;
  // The `from` of an inline picker the user closed: it does not open there
  // again until the "[[" there is gone.
  dismissedFrom: number | null;
  openPicker(args: {
    target: PopupTarget;
    from: number;
    to: number;
    source: "slash" | "inline";
    query: string;
    coords: Coords | null;
  }): void;
  updateInline(args: { to: number; query: string; coords: Coords | null }): void;
  setResultCount(n: number): void;
  moveFocus(delta: number): void;
  setFocusedIndex(index: number): void;
  // Closes, remembering an inline picker's place as dismissed.
  dismiss(): void;
  clearDismissed(): void;
  close(): void;
}

let pickerTimer: ReturnType<typeof setTimeout> | null = null;
let editorTimer: ReturnType<typeof setTimeout> | null = null;

export const useWikilinkPickerStore = create<WikilinkPickerState>()((set, get) => ({
  open: false,
  closing: false,
  target: null,
  from: 0,
  to: 0,
  source: "inline",
  query: "",
  coords: null,
  focusedIndex: 0,
  resultCount: 0,
  confirm: null,
  dismissedFrom: null,
  openPicker({ target, from, to, source, query, coords }) {
    if (pickerTimer) clearTimeout(pickerTimer);
    pickerTimer = null;
    if (source === "slash") target.setInsertionMark(from);
    set({ open: true, closing: false, target, from, to, source, query, coords, focusedIndex: 0 });
  },
  updateInline({ to, query, coords }) {
    const s = get();
    if (!s.open) return;
    set({ to, query, coords, focusedIndex: query === s.query ? s.focusedIndex : 0 });
  },
  setResultCount(n) {
    set({ resultCount: n, focusedIndex: Math.max(0, Math.min(get().focusedIndex, n - 1)) });
  },
  moveFocus(delta) {
    const s = get();
    set({ focusedIndex: Math.max(0, Math.min(s.focusedIndex + delta, s.resultCount - 1)) });
  },
  setFocusedIndex(index) {
    set({ focusedIndex: Math.max(0, Math.min(index, get().resultCount - 1)) });
  },
  dismiss() {
    const s = get();
    if (s.open && s.source === "inline") set({ dismissedFrom: s.from });
    s.close();
  },
  clearDismissed() {
    if (get().dismissedFrom !== null) set({ dismissedFrom: null });
  },
  close() {
    const s = get();
    if (!s.open) return;
    // Closed first: clearing the mark dispatches, and the editor's plugins
    // look at the store while it does.
    set({ open: false, closing: true });
    if (s.source === "slash") s.target?.setInsertionMark(null);
    if (pickerTimer) clearTimeout(pickerTimer);
    pickerTimer = setTimeout(() => {
      pickerTimer = null;
      set({ closing: false, target: null });
    }, POPUP_CLOSING_MS);
  },
}));

export interface LinkEditorState {
  open: boolean;
  closing: boolean;
  target: PopupTarget | null;
  from: number;
  to: number;
  initialHref: string;
  initialLabel: string;
  editingExisting: boolean;
  coords: Coords | null;
  filePath: string;
  workspacePath: string;
  openEditor(args: Omit<LinkEditorState, "open" | "closing" | "openEditor" | "close">): void;
  close(): void;
}

export const useLinkEditorStore = create<LinkEditorState>()((set, get) => ({
  open: false,
  closing: false,
  target: null,
  from: 0,
  to: 0,
  initialHref: "",
  initialLabel: "",
  editingExisting: false,
  coords: null,
  filePath: "",
  workspacePath: "",
  openEditor(args) {
    if (editorTimer) clearTimeout(editorTimer);
    editorTimer = null;
    if (args.from === args.to) args.target?.setInsertionMark(args.from);
    set({ ...args, open: true, closing: false });
  },
  close() {
    const s = get();
    if (!s.open) return;
    // Closed first: clearing the mark dispatches, and the editor's plugins
    // look at the store while it does.
    set({ open: false, closing: true });
    s.target?.setInsertionMark(null);
    if (editorTimer) clearTimeout(editorTimer);
    editorTimer = setTimeout(() => {
      editorTimer = null;
      set({ closing: false, target: null });
    }, POPUP_CLOSING_MS);
  },
}));
