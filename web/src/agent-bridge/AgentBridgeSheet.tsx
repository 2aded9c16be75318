// Shows the Use in Agent section when Settings is asked to open on it. It
// stands in for the Settings sheet's own section until that sheet is built.
import { useEffect } from "react";
import { useOverlayStore } from "../stores/overlay";
import { AgentBridgeSettingsSection } from "./AgentBridgeSettingsSection";

export function AgentBridgeSheet() {
  const open = useOverlayStore((s) => s.settingsOpen && s.settingsTarget === "useInAgent");
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      useOverlayStore.getState().closeSettings();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open]);
  if (!open) return null;
  return (
    <div className="lirn-agent-sheet" onPointerDown={(e) => e.target === e.currentTarget && useOverlayStore.getState().closeSettings()}>
      <div className="lirn-agent-sheet__panel" role="dialog" aria-modal="true" aria-label="Settings">
        <button type="button" className="lirn-agent-button lirn-agent-sheet__close" aria-label="Close Settings" onClick={() => useOverlayStore.getState().closeSettings()}>
          ✕
        </button>
        <AgentBridgeSettingsSection focusHeading />
      </div>
    </div>
  );
}
