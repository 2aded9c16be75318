import { useLayoutEffect, useRef } from "react";
import { useOverlayStore } from "../../stores/overlay";
import { Keycaps } from "./CommandPalette";
import "./palette.css";

export const SHORTCUT_GROUPS: { title: string; rows: { keys: string[]; label: string }[] }[] = [
  {
    title: "Navigation",
    rows: [
      { keys: ["⌘", "K"], label: "Open command palette" },
      { keys: ["⌘", "P"], label: "Find workspaces, files, and recents" },
      { keys: ["⌘", "/"], label: "Show keyboard shortcuts" },
    ],
  },
  {
    title: "Files",
    rows: [
      { keys: ["⌘", "N"], label: "New file" },
      { keys: ["⌘", "L"], label: "Use in Agent" },
      { keys: ["⌃", "⌘", "P"], label: "Copy file path" },
      { keys: ["⌘", "W"], label: "Close tab" },
    ],
  },
  {
    title: "Tabs",
    rows: [
      { keys: ["⌘", "1…8"], label: "Jump to tab by position" },
      { keys: ["⌘", "9"], label: "Jump to last tab" },
      { keys: ["⌘", "⇧", "["], label: "Previous tab" },
      { keys: ["⌘", "⇧", "]"], label: "Next tab" },
      { keys: ["⌘", "⇧", "T"], label: "Reopen closed tab" },
    ],
  },
  {
    title: "Panels",
    rows: [
      { keys: ["⌘", "\\"], label: "Toggle sidebar" },
      { keys: ["⌘", "⇧", "F"], label: "Focus" },
      { keys: ["⌘", "+"], label: "Zoom in" },
      { keys: ["⌘", "−"], label: "Zoom out" },
      { keys: ["⌘", "0"], label: "Actual size" },
      { keys: ["⌘", "⇧", "L"], label: "Cycle theme" },
    ],
  },
];

export function ShortcutSheet() {
  const open = useOverlayStore((s) => s.helpSheetOpen);
  return open ? <SheetDialog /> : null;
}

function SheetDialog() {
  const sheet = useRef<HTMLDivElement>(null);
  // Focus moves and Escape is heard as soon as the sheet is in the page: a
  // busy machine can hold the next frame back past the user's Escape.
  useLayoutEffect(() => {
    const previous = document.activeElement;
    sheet.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      e.preventDefault();
      useOverlayStore.getState().closeHelpSheet();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      if (!useOverlayStore.getState().commandPaletteOpen && previous instanceof HTMLElement && previous.isConnected)
        previous.focus();
    };
  }, []);
  const close = () => useOverlayStore.getState().closeHelpSheet();
  return (
    <div className="shortcut-sheet__backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div
        ref={sheet}
        className="shortcut-sheet"
        role="dialog"
        aria-modal="true"
        aria-label="Keyboard shortcuts"
        tabIndex={-1}
      >
        <h2>Keyboard shortcuts</h2>
        {SHORTCUT_GROUPS.map((g) => (
          <section key={g.title}>
            <h3>{g.title}</h3>
            {g.rows.map((r) => (
              <div key={r.label} className="shortcut-sheet__row">
                <span>{r.label}</span>
                <Keycaps keys={r.keys} />
              </div>
            ))}
          </section>
        ))}
      </div>
    </div>
  );
}
