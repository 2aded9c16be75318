import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { useOverlayStore } from "../stores/overlay";
import { lazyOverlay } from "./lazyOverlay";

function Sheet({ label }: { label: string }) {
  const open = useOverlayStore((s) => s.helpSheetOpen);
  return open ? <div role="dialog">{label}</div> : <span data-testid="closed" />;
}

describe("an overlay loaded on first open", () => {
  beforeEach(() => useOverlayStore.setState({ helpSheetOpen: false }));

  it("loads nothing while closed, then loads once and keeps its own closed state", async () => {
    const load = vi.fn(async () => Sheet);
    const Overlay = lazyOverlay((s) => s.helpSheetOpen, load);
    const { container } = render(<Overlay label="Shortcuts" />);
    expect(load).not.toHaveBeenCalled();
    expect(container.innerHTML).toBe("");

    act(() => useOverlayStore.getState().toggleHelpSheet());
    expect((await screen.findByRole("dialog")).textContent).toBe("Shortcuts");

    act(() => useOverlayStore.getState().closeHelpSheet());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByTestId("closed")).toBeTruthy();
    act(() => useOverlayStore.getState().toggleHelpSheet());
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("loads at once when the overlay is already open at mount", async () => {
    useOverlayStore.setState({ helpSheetOpen: true });
    const Overlay = lazyOverlay(
      (s) => s.helpSheetOpen,
      async () => Sheet,
    );
    render(<Overlay label="Open at start" />);
    expect((await screen.findByRole("dialog")).textContent).toBe("Open at start");
  });
});
