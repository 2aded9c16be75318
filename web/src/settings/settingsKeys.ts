import { useEffect } from "react";
import { invoke, isDesktopHost } from "../host/native";
import { pressesCommand } from "../shared/commandKeys";
import { warnOnFailure } from "../shared/log";
import { useOverlayStore } from "../stores/overlay";

// Dismiss and the settings chord for the whole window; settings_ready once.
export function useSettingsKeys(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const overlays = useOverlayStore.getState();
      if (pressesCommand("key:dismiss", e) && overlays.settingsOpen) {
        e.preventDefault();
        overlays.closeSettings();
      } else if (pressesCommand("action:settings", e)) {
        e.preventDefault();
        overlays.toggleSettings();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  useEffect(() => {
    if (!isDesktopHost()) return;
    void invoke<boolean>("settings_ready").then(
      (pending) => pending === true && useOverlayStore.getState().openSettings(),
      warnOnFailure("settings_ready"),
    );
  }, []);
}
