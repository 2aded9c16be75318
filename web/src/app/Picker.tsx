import { useEffect, useMemo, useRef, useState, type PointerEvent } from "react";
import { dragRegion } from "../shared/dragRegion";
import { useMenuEventListeners } from "./menuEvents";
import { setWindowTitle } from "./windowTitle";
import { usePickerKeys } from "./pickerKeys";
import { currentWindow } from "../host/window";
import { primaryModifierSymbol } from "../shared/keys";
import { formatRelativeTime } from "../shared/time";
import { otherRecentFiles } from "../stores/recentFiles";
import { addWorkspaceFromFolderDialog, selectWorkspace } from "../workspace/libraryActions";
import { OtherFilesList } from "../workspace/OtherFilesList";
import { useLibrary } from "../workspace/useLibrary";
import { TooltipGroup } from "../shared/Tooltip";
import { lazyOverlay } from "./lazyOverlay";
import "./picker.css";

const CommandPalette = lazyOverlay(
  (s) => s.commandPaletteOpen,
  () => import("./palette/CommandPalette").then((m) => m.CommandPalette),
);
const ShortcutSheet = lazyOverlay(
  (s) => s.helpSheetOpen,
  () => import("./palette/ShortcutSheet").then((m) => m.ShortcutSheet),
);

const COLLAPSED_ROWS = 4;

export function PickerFrame({
  children,
  variant,
}: {
  children: React.ReactNode;
  variant?: "boot" | "recovery" | "page";
}) {
  return (
    <div className={`lirn-picker lirn-picker--${variant ?? "page"}`} aria-busy={variant === "boot" ? true : undefined}>
      <div className="lirn-picker__drag" {...dragRegion} />
      <div className="lirn-picker__column">{children}</div>
    </div>
  );
}

export function Brand() {
  return (
    <div className="lirn-picker__brand">
      <div className="lirn-brand-bar" />
      <div className="lirn-wordmark">lirn</div>
    </div>
  );
}

// Until the user presses something here, focus that arrives with the window
// is dropped so no button looks selected.
function useBlurOnArrival(ref: React.RefObject<HTMLElement | null>) {
  useEffect(() => {
    let touched = false;
    const blur = () => {
      if (touched) return;
      const el = document.activeElement;
      if (el instanceof HTMLElement && ref.current?.contains(el)) el.blur();
    };
    const touch = () => {
      touched = true;
    };
    window.addEventListener("focus", blur);
    window.addEventListener("keydown", touch, true);
    window.addEventListener("pointerdown", touch, true);
    const id = requestAnimationFrame(() => requestAnimationFrame(blur));
    const offFocus = currentWindow.onFocusChanged((focused) => focused && blur());
    return () => {
      cancelAnimationFrame(id);
      offFocus();
      window.removeEventListener("focus", blur);
      window.removeEventListener("keydown", touch, true);
      window.removeEventListener("pointerdown", touch, true);
    };
  }, [ref]);
}

function useHoverHighlight() {
  const [box, setBox] = useState<{ top: number; height: number; instant: boolean } | null>(null);
  const onPointerOver = (e: PointerEvent<HTMLElement>) => {
    const row = (e.target as Element).closest<HTMLElement>(".lirn-row");
    const list = e.currentTarget;
    if (!row || row.hasAttribute("disabled")) return setBox(null);
    const r = row.getBoundingClientRect();
    const l = list.getBoundingClientRect();
    setBox((prev) => ({ top: r.top - l.top + list.scrollTop, height: r.height, instant: prev === null }));
  };
  return { box, onPointerOver, onPointerLeave: () => setBox(null) };
}

export default function Picker() {
  const library = useLibrary();
  const [expanded, setExpanded] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  const [firstLaunch] = useState(() => library.length === 0 && otherRecentFiles().length === 0);
  const highlight = useHoverHighlight();
  const add = useMemo(() => () => void addWorkspaceFromFolderDialog(), []);

  useEffect(() => {
    void setWindowTitle("");
  }, []);
  useMenuEventListeners("picker");
  usePickerKeys(add);
  useBlurOnArrival(ref);

  const sorted = useMemo(() => [...library].sort((a, b) => b.lastOpened - a.lastOpened), [library]);
  const shown = expanded ? sorted : sorted.slice(0, COLLAPSED_ROWS);
  const paths = useMemo(() => library.map((e) => e.path), [library]);
  const hasLists = library.length > 0 || otherRecentFiles().length > 0;

  return (
    <TooltipGroup open={50} close={0} timeoutMs={400}>
      <div ref={ref} className={firstLaunch ? "lirn-picker-page lirn-picker-page--first" : "lirn-picker-page"}>
        <PickerFrame>
          <Brand />
          <p className="lirn-picker__welcome">
            {library.length > 0 ? "Choose a workspace to continue." : "Where agent work takes shape."}
          </p>
          {hasLists ? (
            <div
              className="lirn-picker__lists"
              onPointerOver={highlight.onPointerOver}
              onPointerLeave={highlight.onPointerLeave}
            >
              {highlight.box ? (
                <div
                  className="lirn-hover-highlight"
                  data-instant={highlight.box.instant ? "true" : undefined}
                  style={{ transform: `translateY(${highlight.box.top}px)`, height: highlight.box.height }}
                />
              ) : null}
              {library.length > 0 ? (
                <section aria-label="Workspaces">
                  <header className="lirn-section-header">
                    <span>Workspaces</span>
                    <span className="lirn-section-count">{library.length}</span>
                  </header>
                  <ul className="lirn-list">
                    {shown.map((e) => (
                      <li key={e.path}>
                        <button
                          type="button"
                          className="lirn-row"
                          title={e.path}
                          onClick={() => selectWorkspace(e.path)}
                        >
                          <span className="lirn-row__name">{e.name}</span>
                          <span className="lirn-row__meta">{e.parent}</span>
                          <span className="lirn-row__time">{formatRelativeTime(e.lastOpened)}</span>
                        </button>
                      </li>
                    ))}
                  </ul>
                  {library.length > COLLAPSED_ROWS ? (
                    <button type="button" className="lirn-link-button" onClick={() => setExpanded((x) => !x)}>
                      {expanded ? "Show fewer" : "Show all"}
                    </button>
                  ) : null}
                </section>
              ) : null}
              <OtherFilesList variant="picker" workspacePaths={paths} />
            </div>
          ) : null}
          <div className="lirn-picker__actions">
            <button
              type="button"
              className={library.length === 0 ? "lirn-button lirn-button--primary" : "lirn-button"}
              onClick={add}
            >
              Add workspace
            </button>
            <span className="lirn-kbd-group" aria-hidden="true">
              <kbd>{primaryModifierSymbol()}</kbd>
              <kbd>O</kbd>
            </span>
          </div>
        </PickerFrame>
      </div>
      <CommandPalette workspace="" />
      <ShortcutSheet />
    </TooltipGroup>
  );
}
