import { useLayoutEffect, useRef } from "react";
import { useOverlayStore } from "../../stores/overlay";
import { shownKeys, type CommandId } from "../../shared/commandKeys";
import { Keycaps } from "./CommandPalette";
import "./palette.css";

// The sheet's rows name commands; their keys come from the registry.
const SHEET: { title: string; rows: [CommandId, string][] }[] = [
  {
    title: "Navigation",
    rows: [
      ["key:command-palette", "Open command palette"],
      ["key:go-to-file", "Find workspaces, files, and recents"],
      ["key:shortcut-help", "Show keyboard shortcuts"],
    ],
  },
  {
    title: "Files",
    rows: [
      ["key:new-file", "New file"],
      ["action:use-in-agent", "Use in Agent"],
      ["key:copy-path", "Copy file path"],
      ["action:close-tab", "Close tab"],
    ],
  },
  {
    title: "Tabs",
    rows: [
      ["key:jump-to-tab", "Jump to tab by position"],
      ["key:last-tab", "Jump to last tab"],
      ["key:previous-tab", "Previous tab"],
      ["key:next-tab", "Next tab"],
      ["key:reopen-closed-tab", "Reopen closed tab"],
    ],
  },
  {
    title: "Panels",
    rows: [
      ["action:toggle-sidebar", "Toggle sidebar"],
      ["action:toggle-focus", "Focus"],
      ["action:zoom-in", "Zoom in"],
      ["action:zoom-out", "Zoom out"],
      ["action:actual-size", "Actual size"],
      ["action:toggle-theme", "Cycle theme"],
    ],
  },
];

const SHORTCUT_GROUPS: { title: string; rows: { keys: string[]; label: string }[] }[] = SHEET.map((g) => ({
  title: g.title,
  rows: g.rows.map(([id, label]) => ({ keys: shownKeys(id), label })),
}));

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
