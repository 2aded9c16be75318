import { useEffect } from "react";
import { invoke, isDesktopHost } from "../host/native";
import { hasPrimaryModifier } from "../shared/keys";
import { useOverlayStore } from "../stores/overlay";

// Esc and Ctrl+, for the whole window; settings_ready once.
export function useSettingsKeys(): void {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const overlays = useOverlayStore.getState();
      const mod = hasPrimaryModifier(e);
      if (e.key === "Escape" && !mod && overlays.settingsOpen) {
        e.preventDefault();
        overlays.closeSettings();
      } else if (mod && e.key === "," && !e.shiftKey) {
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
      () => {},
    );
  }, []);
}
