// The window's keyboard table for the workspace and document routes.
import { currentWindow } from "../host/window";
import { hasPrimaryModifier, isCopyPathChord, isSecondaryModifier } from "../shared/keys";
import { actualSize, toggleFocusMode, toggleSidebarOrLeaveFocus, zoomIn, zoomOut } from "./viewActions";
import { useOverlayStore } from "../stores/overlay";
import { activeTab, useWorkspaceStore, wrappedTabIndex } from "../stores/workspace";
import { showBanner } from "../stores/banner";
import { toggleThemeModeImmediately } from "../stores/theme";
import { addWorkspaceFromFolderDialog } from "./libraryActions";
import { reopenClosedTab } from "./reopenClosedTab";
import { createFolder, createUntitledFile } from "./tree/operations";
import { queueTrash } from "./tree/trash";
import { targetFolder } from "./targetFolder";
import { warnOnFailure } from "../shared/log";
import { useInAgent } from "../agent-bridge/useInAgent";
import { openLinkEditorForSelection } from "../editor/activeEditorView";

// Keys swallowed while Settings is open.
const SETTINGS_SWALLOWED = new Set([
  "\\",
  "l",
  "f",
  "w",
  "o",
  "n",
  "t",
  "[",
  "]",
  "{",
  "}",
  "1",
  "2",
  "3",
  "4",
  "5",
  "6",
  "7",
  "8",
  "9",
]);

export interface KeyContext {
  workspace: string;
}

const focusedTreeRow = (): HTMLElement | null => {
  const el = document.activeElement;
  return el instanceof HTMLElement && el.matches(".lirn-tree-row[data-path]") ? el : null;
};

function closeActiveOrWindow() {
  const s = useWorkspaceStore.getState();
  if (s.openTabs.length === 0) {
    void currentWindow.close().catch(warnOnFailure("close window"));
    return;
  }
  s.closeTab(s.activeTabIndex >= 0 ? s.activeTabIndex : 0);
}

export function handleWindowKey(e: KeyboardEvent, ctx: KeyContext): boolean {
  const mod = hasPrimaryModifier(e);
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  const overlays = useOverlayStore.getState();
  const ws = useWorkspaceStore.getState();

  if (!mod && !e.altKey && (e.key === "Delete" || e.key === "Backspace")) {
    const row = focusedTreeRow();
    if (!row || ws.renamingPath === row.dataset.path) return false;
    const path = row.dataset.path!;
    queueTrash(ws.selectedPaths.has(path) && ws.selectedPaths.size > 1 ? [...ws.selectedPaths] : [path]);
    return true;
  }
  if (e.key === "Escape" && !mod) {
    if (overlays.helpSheetOpen) {
      overlays.closeHelpSheet();
      return true;
    }
    const row = focusedTreeRow();
    if (row && ws.selectedPaths.size > 1) {
      const path = row.dataset.path!;
      if (ws.selectedPaths.has(path)) ws.selectOnly(path);
      else ws.clearSelection();
      return true;
    }
    return false;
  }
  if (!mod) return false;
  if (overlays.settingsOpen && SETTINGS_SWALLOWED.has(key)) return true;

  // Copy path: Ctrl+Alt+P on the Windows branch, Cmd+Ctrl+P on a Mac.
  if (key === "p" && isCopyPathChord(e)) {
    const tab = activeTab(ws);
    if (!tab) return true;
    navigator.clipboard
      ?.writeText(tab.filePath)
      .then(() => showBanner("Copied file path"))
      .catch(() => showBanner("Copy unavailable"));
    return true;
  }
  if (e.altKey) return false;

  if (e.shiftKey) {
    switch (key) {
      case "t":
        void reopenClosedTab();
        return true;
      case "w":
        void currentWindow.close().catch(warnOnFailure("close window"));
        return true;
      case "n": {
        const folder = targetFolder(ctx.workspace);
        if (folder) void createFolder(ctx.workspace, folder, true);
        return true;
      }
      case "l":
        toggleThemeModeImmediately("local");
        return true;
      case "f":
        toggleFocusMode();
        return true;
      case "+":
      case "=":
        if (!isSecondaryModifier(e)) zoomIn();
        return true;
      case "[":
      case "{":
        ws.setActiveTab(wrappedTabIndex(ws.activeTabIndex, -1, ws.openTabs.length));
        return true;
      case "]":
      case "}":
        ws.setActiveTab(wrappedTabIndex(ws.activeTabIndex, 1, ws.openTabs.length));
        return true;
      default:
        return false;
    }
  }

  if (key === "=" || key === "+" || key === "-" || key === "0") {
    if (isSecondaryModifier(e)) return false;
    if (key === "0") actualSize();
    else if (key === "-") zoomOut();
    else zoomIn();
    return true;
  }
  if (key >= "1" && key <= "9") {
    const index = key === "9" ? ws.openTabs.length - 1 : Number(key) - 1;
    if (index >= 0 && index < ws.openTabs.length) ws.setActiveTab(index);
    return true;
  }
  switch (key) {
    case "\\":
      toggleSidebarOrLeaveFocus();
      return true;
    case "w":
      closeActiveOrWindow();
      return true;
    case "o":
      void addWorkspaceFromFolderDialog();
      return true;
    case "n": {
      const folder = targetFolder(ctx.workspace);
      if (folder) void createUntitledFile(ctx.workspace, folder);
      return true;
    }
    case "k":
      if (!openLinkEditorForSelection()) overlays.toggleCommandPalette();
      return true;
    case "l":
      // Not a hook: the Use in Agent command.
      // eslint-disable-next-line react-hooks/rules-of-hooks
      void useInAgent();
      return true;
    case "p":
      if (isSecondaryModifier(e)) return false;
      overlays.toggleCommandPaletteFiles();
      return true;
    case "/":
      overlays.toggleHelpSheet();
      return true;
    default:
      return false;
  }
}
