import { create } from "zustand";
import type { EditorView } from "@milkdown/kit/prose/view";
import type { SlashGroup } from "./slashQuery";

export interface SlashMenuState {
  open: boolean;
  view: EditorView | null;
  from: number;
  query: string;
  groups: SlashGroup[];
  focused: number;
  // Closed by Escape or a click outside: stays closed until the next input.
  suppressed: boolean;
}

export const useSlashMenuStore = create<SlashMenuState>()(() => ({
  open: false,
  view: null,
  from: 0,
  query: "",
  groups: [],
  focused: 0,
  suppressed: false,
}));

export const flatCommands = (groups: SlashGroup[]) => groups.flatMap((g) => g.commands);

export function closeSlashMenu(suppress: boolean): void {
  useSlashMenuStore.setState((s) => ({ open: false, suppressed: suppress || s.suppressed }));
}
