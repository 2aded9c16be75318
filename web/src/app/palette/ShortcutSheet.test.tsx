import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useOverlayStore } from "../../stores/overlay";
import { ShortcutSheet } from "./ShortcutSheet";

describe("the shortcut sheet", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    useOverlayStore.setState({ helpSheetOpen: false });
  });

  it("takes the focus and hears Escape before any frame is drawn, then gives the focus back", () => {
    // No frame ever comes, as on a machine too busy to draw one before the key.
    vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
    const { container } = render(
      <>
        <textarea aria-label="note" />
        <ShortcutSheet />
      </>,
    );
    const note = container.querySelector("textarea")!;
    note.focus();
    act(() => useOverlayStore.setState({ helpSheetOpen: true }));
    const sheet = container.querySelector<HTMLElement>(".shortcut-sheet")!;
    expect(document.activeElement).toBe(sheet);

    // Escape sent where the focus was before the sheet still closes it.
    const escape = fireEvent.keyDown(note, { key: "Escape" });
    expect(escape).toBe(false);
    expect(useOverlayStore.getState().helpSheetOpen).toBe(false);
    expect(container.querySelector(".shortcut-sheet")).toBeNull();
    expect(document.activeElement).toBe(note);
  });

  it("leaves other keys to the page", () => {
    render(<ShortcutSheet />);
    act(() => useOverlayStore.setState({ helpSheetOpen: true }));
    expect(fireEvent.keyDown(document.body, { key: "a" })).toBe(true);
    expect(useOverlayStore.getState().helpSheetOpen).toBe(true);
  });
});
