import { create } from "zustand";
import type { PopupTarget } from "./popupTarget";

export const POPUP_CLOSING_MS = 120;

export interface Coords {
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
  openPicker(args: { target: PopupTarget; from: number; to: number; source: "slash" | "inline"; query: string; coords: Coords | null }): void;
  updateInline(args: { to: number; query: string; coords: Coords | null }): void;
  setResultCount(n: number): void;
  moveFocus(delta: number): void;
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
  close() {
    const s = get();
    if (!s.open) return;
    s.target?.setInsertionMark(null);
    set({ open: false, closing: true });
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
    s.target?.setInsertionMark(null);
    set({ open: false, closing: true });
    if (editorTimer) clearTimeout(editorTimer);
    editorTimer = setTimeout(() => {
      editorTimer = null;
      set({ closing: false, target: null });
    }, POPUP_CLOSING_MS);
  },
}));
