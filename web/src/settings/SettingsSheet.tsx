import { useEffect, useRef } from "react";
import { AgentBridgeSettingsSection } from "../agent-bridge/AgentBridgeSettingsSection";
import { PanelBoundary } from "../shared/ErrorBoundary";
import { useOverlayStore } from "../stores/overlay";
import { DefaultAppSection } from "./DefaultAppSection";
import "./settings.css";

// The window-wide keys live apart so the shell can listen without loading the sheet.
export { useSettingsKeys } from "./settingsKeys";

const FOCUSABLE =
  'button:not([disabled]), a[href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !el.hidden && el.getClientRects().length > 0,
  );
}

// Tab and Shift+Tab wrap inside the sheet.
export function trapTab(e: KeyboardEvent, sheet: HTMLElement): void {
  if (e.key !== "Tab") return;
  const items = focusables(sheet);
  e.preventDefault();
  if (items.length === 0) return sheet.focus();
  const active = document.activeElement as HTMLElement | null;
  const at = active ? items.indexOf(active) : -1;
  if (e.shiftKey) {
    if (at <= 0) items[items.length - 1]!.focus();
    else items[at - 1]!.focus();
  } else if (at < 0 || at === items.length - 1) items[0]!.focus();
  else items[at + 1]!.focus();
}

// The Use in Agent section's heading, whatever the section renders around it.
function useInAgentHeading(sheet: HTMLElement | null): HTMLElement | null {
  if (!sheet) return null;
  const headings = [...sheet.querySelectorAll<HTMLElement>("h1, h2, h3")];
  return headings.find((h) => h.textContent?.trim() === "Use in Agent") ?? null;
}

export function SettingsSheet() {
  const open = useOverlayStore((s) => s.settingsOpen);
  const target = useOverlayStore((s) => s.settingsTarget);
  const sheet = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const previous = document.activeElement;
    const id = requestAnimationFrame(() => {
      // Not a hook: it finds the Use in Agent heading.
      // eslint-disable-next-line react-hooks/rules-of-hooks
      const heading = target === "useInAgent" ? useInAgentHeading(sheet.current) : null;
      if (heading) {
        if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
        heading.focus({ preventScroll: true });
        heading.scrollIntoView?.({ block: "start" });
      } else {
        if (body.current) body.current.scrollTop = 0;
        sheet.current?.focus();
      }
    });
    const onKey = (e: KeyboardEvent) => sheet.current && trapTab(e, sheet.current);
    window.addEventListener("keydown", onKey, true);
    return () => {
      cancelAnimationFrame(id);
      window.removeEventListener("keydown", onKey, true);
      if (!useOverlayStore.getState().commandPaletteOpen && previous instanceof HTMLElement && previous.isConnected)
        previous.focus();
    };
  }, [open, target]);

  if (!open) return null;
  return (
    <div
      className="settings-sheet__backdrop"
      onMouseDown={(e) => e.target === e.currentTarget && useOverlayStore.getState().closeSettings()}
    >
      <div ref={sheet} className="settings-sheet" role="dialog" aria-modal="true" aria-label="Settings" tabIndex={-1}>
        <header className="settings-sheet__header">
          <h1>Settings</h1>
          <button
            type="button"
            className="lirn-icon-button"
            aria-label="Close settings"
            onClick={() => useOverlayStore.getState().closeSettings()}
          >
            ✕
          </button>
        </header>
        <div ref={body} className="settings-sheet__body">
          <DefaultAppSection open={open} />
          <hr className="settings-sheet__divider" />
          <PanelBoundary name="Agent Bridge">
            <AgentBridgeSettingsSection />
          </PanelBoundary>
        </div>
      </div>
    </div>
  );
}
