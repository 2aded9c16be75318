// The outline of each open note, published by its editor: its headings, the
// one the reader is at, and how to jump to one.
import { create } from "zustand";
import type { OutlineHeading } from "./outline";

export interface NoteOutline {
  headings: OutlineHeading[];
  activeIndex: number;
  select(index: number): void;
}

export const useOutlineStore = create<{ outlines: Record<string, NoteOutline> }>()(() => ({ outlines: {} }));

export function publishOutline(filePath: string, patch: Partial<NoteOutline> & Pick<NoteOutline, "select">): void {
  useOutlineStore.setState((s) => {
    const prev = s.outlines[filePath];
    const next = { headings: prev?.headings ?? [], activeIndex: prev?.activeIndex ?? -1, ...patch };
    return { outlines: { ...s.outlines, [filePath]: next } };
  });
}

export function dropOutline(filePath: string): void {
  useOutlineStore.setState((s) => {
    if (!(filePath in s.outlines)) return s;
    const outlines = { ...s.outlines };
    delete outlines[filePath];
    return { outlines };
  });
}
