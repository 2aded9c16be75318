import { toggleFocusMode } from "../viewActions";
import { useState } from "react";
import { invoke } from "../../host/native";
import { EllipsisIcon, FocusIcon, MoonIcon, PanelLeftIcon, SunIcon } from "../../shared/icons";
import { primaryModifierSymbol } from "../../shared/keys";
import { Tooltip } from "../../shared/Tooltip";
import { toggleThemeModeImmediately } from "../../stores/theme";
import { fileKindOf } from "../../shared/fileKinds";
import { dismissBanner, showBanner } from "../../stores/banner";
import { useLayoutStore } from "../../stores/layout";
import { useFocusModeStore } from "../../stores/overlay";
import { queryClient, queryKeys } from "../../stores/queryClient";
import { activeTab, useWorkspaceStore } from "../../stores/workspace";
import { ContextMenu, type MenuItem } from "../tree/ContextMenu";
import { exportLoadedNote } from "../../pdf/actions";
import { isExportableNote } from "../../pdf/exportNoteToPdf";

const noFocus = {
  tabIndex: -1,
  onMouseDown: (e: React.MouseEvent) => e.preventDefault(),
};

async function copy(text: string, done: string) {
  try {
    await navigator.clipboard.writeText(text);
    showBanner(done);
  } catch (error) {
    showBanner("Action unavailable", String(error), { tone: "error" });
  }
}

export function TitlebarControls() {
  const sidebarOpen = useLayoutStore((s) => s.sidebarOpen);
  const theme = useLayoutStore((s) => s.themeMode);
  const focus = useFocusModeStore((s) => s.active);
  const tab = useWorkspaceStore(activeTab);
  const wide = useLayoutStore((s) => (tab ? s.wideNotes[tab.filePath] === true : false));
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const mod = primaryModifierSymbol();

  const moreItems = (): MenuItem[] => {
    if (!tab) return [];
    const path = tab.filePath;
    const text = queryClient.getQueryData<string>(queryKeys.file(path));
    const items: MenuItem[] = [];
    if (text !== undefined) items.push({ label: "Copy as Markdown", run: () => void copy(text, "Copied as Markdown") });
    if (text !== undefined && isExportableNote(path))
      items.push({
        label: "Export as PDF…",
        run: () => exportLoadedNote(path),
      });
    if (fileKindOf(path)?.kind === "markdown")
      items.push({
        label: wide ? "Standard width" : "Wide view",
        run: () => useLayoutStore.getState().setWideView(path, !wide),
      });
    if (!path.startsWith("lirn-bridge://"))
      items.push({
        label: "Show in File Manager",
        run: () =>
          void invoke("reveal_in_finder", { path }).catch((error) =>
            showBanner("Action unavailable", String(error), { tone: "error" }),
          ),
      });
    items.push({ label: "Copy file path", run: () => void copy(path, "Copied file path") });
    return items;
  };

  return (
    <div className="lirn-titlebar-controls">
      {!focus ? (
        <Tooltip label={sidebarOpen ? "Collapse sidebar" : "Expand sidebar"} shortcut={[mod, "\\"]}>
          <button
            type="button"
            className="lirn-icon-button lirn-titlebar-controls__sidebar"
            aria-label={sidebarOpen ? "Collapse sidebar" : "Expand sidebar"}
            {...noFocus}
            onClick={(e) => {
              useLayoutStore.getState().toggleSidebar();
              e.currentTarget.blur();
            }}
          >
            <PanelLeftIcon size={15} />
          </button>
        </Tooltip>
      ) : null}
      <div className="lirn-titlebar-controls__right">
        {!focus ? (
          <>
            <Tooltip label="More actions" disabled={menu !== null}>
              <button
                type="button"
                className="lirn-icon-button"
                aria-label="More actions"
                {...noFocus}
                onClick={(e) => {
                  dismissBanner();
                  const r = e.currentTarget.getBoundingClientRect();
                  setMenu({ x: r.right - 200, y: r.bottom + 4 });
                }}
              >
                <EllipsisIcon size={15} />
              </button>
            </Tooltip>
            <Tooltip
              label={theme === "dark" ? "Switch to light theme" : "Switch to dark theme"}
              shortcut={[mod, "Shift", "L"]}
            >
              <button
                type="button"
                className="lirn-icon-button"
                aria-label={theme === "dark" ? "Switch to light theme" : "Switch to dark theme"}
                {...noFocus}
                onClick={(e) => {
                  toggleThemeModeImmediately("local");
                  e.currentTarget.blur();
                }}
              >
                {theme === "dark" ? <SunIcon size={15} /> : <MoonIcon size={15} />}
              </button>
            </Tooltip>
          </>
        ) : null}
        <Tooltip
          label={focus ? "Leave Focus" : tab ? "Focus" : "Open a file to focus on it"}
          shortcut={[mod, "Shift", "F"]}
        >
          <button
            type="button"
            className="lirn-icon-button"
            aria-label={focus ? "Leave Focus" : "Focus"}
            disabled={!tab && !focus}
            {...noFocus}
            onClick={toggleFocusMode}
          >
            <FocusIcon size={15} />
          </button>
        </Tooltip>
      </div>
      {menu ? <ContextMenu x={menu.x} y={menu.y} items={moreItems()} onClose={() => setMenu(null)} /> : null}
    </div>
  );
}
