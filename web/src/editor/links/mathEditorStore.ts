// The formula pop-up's store: an editor opens it over an inline formula with
// how to commit the text and how to preview it.
import { create } from "zustand";
import type { Anchor } from "./placement";

const MATH_CLOSING_MS = 120;

// Where the caret goes after the commit: before or after the formula, or
// nowhere (the page scrolled away).
export type MathCommitSide = "before" | "after" | "away";

export interface MathEditorOpening {
  value: string;
  anchor: Anchor | null;
  commit(text: string, side: MathCommitSide): void;
  // The error text of a formula, or null when it renders.
  preview(text: string): Promise<string | null>;
}

export interface MathEditorState {
  open: boolean;
  closing: boolean;
  session: number;
  value: string;
  anchor: Anchor | null;
  commit: MathEditorOpening["commit"] | null;
  preview: MathEditorOpening["preview"] | null;
}

let closingTimer: ReturnType<typeof setTimeout> | null = null;

export const useMathEditorStore = create<MathEditorState>()(() => ({
  open: false,
  closing: false,
  session: 0,
  value: "",
  anchor: null,
  commit: null,
  preview: null,
}));

export function openMathEditor(opening: MathEditorOpening): void {
  if (closingTimer) clearTimeout(closingTimer);
  closingTimer = null;
  useMathEditorStore.setState((s) => ({ ...opening, open: true, closing: false, session: s.session + 1 }));
}

export function closeMathEditor(): void {
  if (!useMathEditorStore.getState().open) return;
  useMathEditorStore.setState({ open: false, closing: true });
  if (closingTimer) clearTimeout(closingTimer);
  closingTimer = setTimeout(() => {
    closingTimer = null;
    useMathEditorStore.setState({ closing: false, commit: null, preview: null });
  }, MATH_CLOSING_MS);
}
