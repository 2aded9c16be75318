// The keys the workspace picker hears: the registry's commands that make
// sense before a workspace is open, and Escape for the shortcut sheet.
import { useEffect } from "react";
import { commandForKey, pressesCommand, type CommandId } from "../shared/commandKeys";
import { useOverlayStore } from "../stores/overlay";
import { toggleThemeModeImmediately } from "../stores/theme";

// The registry's commands that the picker hears.
const pickerCommands = (onAdd: () => void): Partial<Record<CommandId, () => void>> => ({
  "action:add-workspace": onAdd,
  "key:command-palette": () => useOverlayStore.getState().toggleCommandPalette(),
  "key:go-to-file": () => useOverlayStore.getState().toggleCommandPaletteFiles(),
  "key:shortcut-help": () => useOverlayStore.getState().toggleHelpSheet(),
  "action:toggle-theme": () => toggleThemeModeImmediately("local"),
});

export function usePickerKeys(onAdd: () => void) {
  useEffect(() => {
    const commands = pickerCommands(onAdd);
    const onKey = (e: KeyboardEvent) => {
      const overlays = useOverlayStore.getState();
      if (pressesCommand("key:dismiss", e)) {
        if (!overlays.helpSheetOpen) return;
        overlays.closeHelpSheet();
        e.preventDefault();
        return;
      }
      const id = commandForKey(e);
      const run = id && commands[id];
      if (!run) return;
      run();
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onAdd]);
}
