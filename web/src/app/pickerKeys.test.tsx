import { act, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { chordAt, type CommandId } from "../shared/commandKeys";
import { useLayoutStore } from "../stores/layout";
import { useOverlayStore } from "../stores/overlay";
import { usePickerKeys } from "./pickerKeys";

function Harness({ onAdd }: { onAdd(): void }) {
  usePickerKeys(onAdd);
  return null;
}

// The registry's first chord of a command, as the keyboard sends it.
const pressCommand = (id: CommandId) => {
  const chord = chordAt(id);
  const key = chord[chord.length - 1]!;
  const e = new KeyboardEvent("keydown", {
    key: chord.includes("⇧") || key.length > 1 ? key : key.toLowerCase(),
    ctrlKey: chord.includes("⌘"),
    shiftKey: chord.includes("⇧"),
    cancelable: true,
  });
  act(() => void window.dispatchEvent(e));
  return e.defaultPrevented;
};

describe("the picker's keys", () => {
  beforeEach(() => {
    installFakeHost();
    useOverlayStore.setState({ commandPaletteOpen: false, helpSheetOpen: false });
  });

  it("runs each command by the registry's chord, and Escape closes the sheet", () => {
    const onAdd = vi.fn();
    render(<Harness onAdd={onAdd} />);
    expect(pressCommand("action:add-workspace")).toBe(true);
    expect(onAdd).toHaveBeenCalledOnce();
    pressCommand("key:command-palette");
    expect(useOverlayStore.getState().commandPaletteOpen).toBe(true);
    act(() => useOverlayStore.getState().closeCommandPalette());
    pressCommand("key:go-to-file");
    expect(useOverlayStore.getState().commandPaletteOpen).toBe(true);
    pressCommand("key:shortcut-help");
    expect(useOverlayStore.getState().helpSheetOpen).toBe(true);
    expect(pressCommand("key:dismiss")).toBe(true);
    expect(useOverlayStore.getState().helpSheetOpen).toBe(false);
    const theme = useLayoutStore.getState().themeMode;
    pressCommand("action:toggle-theme");
    expect(useLayoutStore.getState().themeMode).not.toBe(theme);
  });

  it("leaves the window's other chords and a lone Escape to the page", () => {
    render(<Harness onAdd={vi.fn()} />);
    expect(pressCommand("action:close-tab")).toBe(false);
    expect(pressCommand("key:dismiss")).toBe(false);
  });
});
