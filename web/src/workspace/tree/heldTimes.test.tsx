import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TreeEntry } from "../../stores/workspaceTree";
import { useHeldTimes } from "./heldTimes";
import { sortEntries } from "./sort";

const entries = (aTime: number): TreeEntry[] => [
  { name: "a.md", path: "/w/a.md", isDirectory: false, mtimeMs: aTime },
  { name: "b.md", path: "/w/b.md", isDirectory: false, mtimeMs: 5 },
];

describe("held Last edited order", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("keeps a saved file in place while the sidebar is busy, then moves it within half a second", () => {
    let busy = true;
    const isBusy = () => busy;
    const { result, rerender } = renderHook(({ tree }) => useHeldTimes(tree, isBusy, "/w"), {
      initialProps: { tree: entries(1) },
    });
    const order = (tree: TreeEntry[]) => sortEntries(tree, "modified-desc", result.current.held).map((e) => e.name);
    expect(order(entries(1))).toEqual(["b.md", "a.md"]);
    rerender({ tree: entries(9) });
    act(() => void vi.advanceTimersByTime(5000));
    expect(order(entries(9))).toEqual(["b.md", "a.md"]);
    busy = false;
    act(() => void vi.advanceTimersByTime(500));
    expect(order(entries(9))).toEqual(["a.md", "b.md"]);
  });
});
