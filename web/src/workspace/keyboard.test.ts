import { beforeEach, describe, expect, it } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { useOverlayStore } from "../stores/overlay";
import { useLayoutStore } from "../stores/layout";
import { useWorkspaceStore } from "../stores/workspace";
import { setActiveLinkHost } from "../editor/activeEditorView";
import { COMMAND_KEYS, commandKey, type Chord, type CommandId } from "../shared/commandKeys";
import { handleWindowKey } from "./keyboard";

// A chord of the registry as this platform's keyboard sends it.
const chordEvent = (chord: Chord) => {
  const key = chord[chord.length - 1]!;
  if (chord.length === 1) return new KeyboardEvent("keydown", { key });
  return new KeyboardEvent("keydown", {
    key: chord.includes("⇧") ? key : key.toLowerCase(),
    ctrlKey: true,
    altKey: chord.includes("⌥") || chord.includes("⌃"),
    shiftKey: chord.includes("⇧"),
  });
};
const everyChord = (scope: string) =>
  (Object.keys(COMMAND_KEYS) as CommandId[])
    .filter((id) => commandKey(id).scope === scope)
    .flatMap((id) => commandKey(id).chords.map((chord) => [chord.join(""), id, chord] as const));

const press = (key: string, mods: KeyboardEventInit = {}) =>
  handleWindowKey(new KeyboardEvent("keydown", { key, ctrlKey: true, ...mods }), { workspace: "/w" });

describe("window keys", () => {
  beforeEach(() => {
    installFakeHost();
    useOverlayStore.getState().closeSettings();
    useWorkspaceStore.getState().loadSession(
      ["/w/a.md", "/w/b.md", "/w/c.md"].map((filePath) => ({ filePath, workspacePath: "/w", scrollPosition: 0 })),
      0,
    );
  });

  it.each([
    ["9", 2],
    ["5", 0],
    ["2", 1],
  ])("Ctrl+%s with three tabs -> active %s", (key, index) => {
    expect(press(key)).toBe(true);
    expect(useWorkspaceStore.getState().activeTabIndex).toBe(index);
  });

  it("wraps with Ctrl+Shift+[ and ]", () => {
    press("{", { shiftKey: true });
    expect(useWorkspaceStore.getState().activeTabIndex).toBe(2);
    press("}", { shiftKey: true });
    expect(useWorkspaceStore.getState().activeTabIndex).toBe(0);
  });

  it("swallows the table's shortcuts while Settings is open", () => {
    useOverlayStore.getState().openSettings();
    const before = useLayoutStore.getState().sidebarOpen;
    expect(press("\\")).toBe(true);
    expect(press("9")).toBe(true);
    expect(press("w")).toBe(true);
    expect(useLayoutStore.getState().sidebarOpen).toBe(before);
    expect(useWorkspaceStore.getState().activeTabIndex).toBe(0);
    expect(useWorkspaceStore.getState().openTabs).toHaveLength(3);
  });

  it("Ctrl+W closes the active tab, Ctrl+Shift+L flips the theme", () => {
    press("w");
    expect(useWorkspaceStore.getState().openTabs).toHaveLength(2);
    const mode = useLayoutStore.getState().themeMode;
    press("L", { shiftKey: true });
    expect(useLayoutStore.getState().themeMode).not.toBe(mode);
  });

  it("steps the active file's text size and resets it", () => {
    press("=");
    press("+");
    expect(useLayoutStore.getState().textScales["/w/a.md"]).toBe(1.25);
    press("-");
    press("-");
    press("-");
    expect(useLayoutStore.getState().textScales["/w/a.md"]).toBe(0.9);
    press("0");
    expect(useLayoutStore.getState().textScales["/w/a.md"]).toBeUndefined();
  });

  it.each([
    ["a focused editor with a selection opens the link editor", true, false, 1, false],
    ["a focused editor without a selection toggles the palette", true, true, 0, true],
    ["an editor without focus leaves Ctrl+K to the palette", false, false, 0, true],
  ])("Ctrl+K: %s", (_name, focused, empty, linkEditors, palette) => {
    useOverlayStore.getState().closeCommandPalette();
    let opened = 0;
    const owner = {};
    setActiveLinkHost(
      { hasFocus: () => focused, selectionEmpty: () => empty, openLinkEditor: () => void opened++ },
      owner,
    );
    expect(press("k")).toBe(true);
    setActiveLinkHost(null, owner);
    expect(opened).toBe(linkEditors);
    expect(useOverlayStore.getState().commandPaletteOpen).toBe(palette);
  });

  // With the sheet open, so that Escape has something to close.
  it.each(everyChord("window"))("hears %s (%s)", (_text, _id, chord) => {
    useOverlayStore.setState({ helpSheetOpen: true });
    expect(handleWindowKey(chordEvent(chord), { workspace: "/w" })).toBe(true);
  });

  // The editors' keymaps run them; in the window they would format the
  // active note from wherever the focus is.
  it.each(everyChord("editor"))("leaves %s (%s) to the editors", (_text, _id, chord) => {
    expect(handleWindowKey(chordEvent(chord), { workspace: "/w" })).toBe(false);
  });

  it("leaves plain keys alone", () => {
    expect(handleWindowKey(new KeyboardEvent("keydown", { key: "a" }), { workspace: "/w" })).toBe(false);
  });
});
