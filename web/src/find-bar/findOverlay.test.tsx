import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { closeFindBar, useFindBarStore, type FindController } from "../stores/findBar";
import { actionHooks } from "../shared/hooks";
import { registerDataViewActions } from "../stores/findQueue";
import { FindOverlay } from "./FindOverlay";

const controller = (): FindController & { update: ReturnType<typeof vi.fn> } => ({
  update: vi.fn(() => ({ currentIndex: 0, total: 1 })),
  step: () => null,
  clear: () => {},
});

let unregister: (() => void) | null = null;
afterEach(() => {
  unregister?.();
  unregister = null;
  act(() => closeFindBar());
  useFindBarStore.setState({ query: "" });
});

// The data view before the note in the tree: its effects run first, so an
// opening done there at once would be closed again by the note's bar.
function Tabs({ active, csv, note }: { active: "csv" | "note"; csv: FindController; note: FindController }) {
  return (
    <>
      <FindOverlay filePath="/w/b.csv" active={active === "csv"} controller={csv} />
      <FindOverlay filePath="/w/a.md" active={active === "note"} controller={note} />
    </>
  );
}

describe("the find bar over a pane", () => {
  it("opens on Ctrl+F over the active view only", () => {
    const csv = controller();
    const note = controller();
    render(<Tabs active="note" csv={csv} note={note} />);
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, cancelable: true })));
    expect(screen.getByRole("search").dataset.file).toBe("/w/a.md");
    expect(screen.getAllByRole("search")).toHaveLength(1);
  });

  it("opens a search hit's query in the data view once its tab is active, over the bar of the tab it leaves", async () => {
    unregister = registerDataViewActions();
    const csv = controller();
    const note = controller();
    const { rerender } = render(<Tabs active="note" csv={csv} note={note} />);
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, cancelable: true })));
    act(() => actionHooks().openDataViewFind!("/w/b.csv", "needle"));
    expect(csv.update).not.toHaveBeenCalled(); // not before its tab shows
    rerender(<Tabs active="csv" csv={csv} note={note} />);
    await vi.waitFor(() => expect(screen.getByRole("search").dataset.file).toBe("/w/b.csv"), { timeout: 5_000 });
    expect(useFindBarStore.getState().query).toBe("needle");
    expect(csv.update).toHaveBeenLastCalledWith("needle", false);
  });
});
