// One drag session at a time; every operation names its token, so answers
// for an older drag are refused.
import { create } from "zustand";
import type { Classification } from "./dropModel";

type DropPhase = "idle" | "classifying" | "hovering" | "executing";
type Point = { x: number; y: number };

interface DropState {
  token: number;
  phase: DropPhase;
  paths: string[];
  point: Point | null;
  classification: Classification | null;
  begin(paths: string[], point: Point | null): number;
  updatePoint(token: number, point: Point): boolean;
  resolve(token: number, classification: Classification): boolean;
  claim(token: number): boolean;
  clear(token?: number): void;
  reset(): void;
}

const idle = { phase: "idle" as DropPhase, paths: [] as string[], point: null, classification: null };

export const useDropStore = create<DropState>()((set, get) => {
  const live = (token: number) => {
    const s = get();
    return s.token === token && s.phase !== "idle" && s.phase !== "executing";
  };
  return {
    token: 0,
    ...idle,
    begin: (paths, point) => {
      const token = get().token + 1;
      set({ token, phase: "classifying", paths, point, classification: null });
      return token;
    },
    updatePoint: (token, point) => (live(token) ? (set({ point }), true) : false),
    resolve: (token, classification) => (live(token) ? (set({ phase: "hovering", classification }), true) : false),
    claim: (token) => (live(token) ? (set({ phase: "executing" }), true) : false),
    clear: (token) => {
      if (token === undefined || token === get().token) set(idle);
    },
    reset: () => set(idle),
  };
});
