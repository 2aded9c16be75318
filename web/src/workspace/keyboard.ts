// The window's keyboard table for the workspace and document routes.
import { currentWindow } from "../host/window";
import { hasPrimaryModifier, isSecondaryModifier } from "../shared/keys";
import { commandForKey, commandKey, pressesCommand, settingsBlockedKeys, type CommandId } from "../shared/commandKeys";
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
const SETTINGS_SWALLOWED = settingsBlockedKeys();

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

// A handler returns false to leave the key to the page.
type WindowHandler = (e: KeyboardEvent, ctx: KeyContext) => boolean | void;

const switchTab = (step: -1 | 1) => {
  const ws = useWorkspaceStore.getState();
  ws.setActiveTab(wrappedTabIndex(ws.activeTabIndex, step, ws.openTabs.length));
};

// By command id; a window chord without a handler fails the key tests.
const WINDOW_HANDLERS: Partial<Record<CommandId, WindowHandler>> = {
  "key:command-palette": () => {
    if (!openLinkEditorForSelection()) useOverlayStore.getState().toggleCommandPalette();
  },
  "key:go-to-file": (e) => {
    if (isSecondaryModifier(e)) return false;
    useOverlayStore.getState().toggleCommandPaletteFiles();
  },
  "key:shortcut-help": () => useOverlayStore.getState().toggleHelpSheet(),
  "key:new-file": (_e, ctx) => {
    const folder = targetFolder(ctx.workspace);
    if (folder) void createUntitledFile(ctx.workspace, folder);
  },
  "key:new-folder": (_e, ctx) => {
    const folder = targetFolder(ctx.workspace);
    if (folder) void createFolder(ctx.workspace, folder, true);
  },
  // Not a hook: the Use in Agent command.
  // eslint-disable-next-line react-hooks/rules-of-hooks
  "action:use-in-agent": () => void useInAgent(),
  "key:copy-path": () => {
    const tab = activeTab(useWorkspaceStore.getState());
    if (!tab) return;
    navigator.clipboard
      ?.writeText(tab.filePath)
      .then(() => showBanner("Copied file path"))
      .catch(() => showBanner("Copy unavailable"));
  },
  "action:close-tab": closeActiveOrWindow,
  "key:close-window": () => void currentWindow.close().catch(warnOnFailure("close window")),
  "action:add-workspace": () => void addWorkspaceFromFolderDialog(),
  "key:jump-to-tab": (e) => {
    const ws = useWorkspaceStore.getState();
    const index = Number(e.key) - 1;
    if (index < ws.openTabs.length) ws.setActiveTab(index);
  },
  "key:last-tab": () => {
    const ws = useWorkspaceStore.getState();
    if (ws.openTabs.length > 0) ws.setActiveTab(ws.openTabs.length - 1);
  },
  "key:previous-tab": () => switchTab(-1),
  "key:next-tab": () => switchTab(1),
  "key:reopen-closed-tab": () => void reopenClosedTab(),
  "action:toggle-sidebar": toggleSidebarOrLeaveFocus,
  "action:toggle-focus": toggleFocusMode,
  // The text size keys are ignored while the secondary modifier is held;
  // with Shift they are swallowed even then.
  "action:zoom-in": (e) => {
    if (isSecondaryModifier(e)) return e.shiftKey;
    zoomIn();
  },
  "action:zoom-out": (e) => {
    if (isSecondaryModifier(e)) return false;
    zoomOut();
  },
  "action:actual-size": (e) => {
    if (isSecondaryModifier(e)) return false;
    actualSize();
  },
  "action:toggle-theme": () => toggleThemeModeImmediately("local"),
};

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
  if (pressesCommand("key:dismiss", e)) {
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

  const id = commandForKey(e);
  if (!id || commandKey(id).scope !== "window") return false;
  const handler = WINDOW_HANDLERS[id];
  return handler ? handler(e, ctx) !== false : false;
}
