// The action list: one registry that the palette, the menu events and the
// keyboard all read.
import type { AgentBridgeStatus } from "../../stores/agentBridge";
import { queryClient, queryKeys } from "../../stores/queryClient";
import { useLayoutStore } from "../../stores/layout";
import { useFocusModeStore, useOverlayStore } from "../../stores/overlay";
import { activeTab, useWorkspaceStore } from "../../stores/workspace";
import { isMacPlatform } from "../../host/native";
import { toggleThemeModeImmediately } from "../../stores/theme";
import { addWorkspaceFromFolderDialog, showWorkspaceLibrary } from "../../workspace/libraryActions";
import { refreshFilesNow } from "../../workspace/watch/refresh";
import { checkForAppUpdateInteractively } from "../updates";
import {
  actualSize,
  isMarkdownPath,
  toggleFocusMode,
  toggleSidebarOrLeaveFocus,
  toggleWideView,
  zoomIn,
  zoomOut,
} from "../../workspace/viewActions";
import { actionHooks } from "../../shared/hooks";
import { isCommandId, shownKeys } from "../../shared/commandKeys";

export interface ActionContext {
  workspace: string;
  agentBridge: AgentBridgeStatus | null;
}

export interface Action {
  id: string;
  label: string;
  shortcut?: string[];
  category: "action";
  keywords?: string[];
  icon: string;
  execute(ctx: ActionContext): void;
  isEnabled?(ctx: ActionContext): boolean;
  disabledReason?(ctx: ActionContext): string | undefined;
  isVisible?(ctx: ActionContext): boolean;
}

const activePath = () => activeTab(useWorkspaceStore.getState())?.filePath ?? null;

const LONG_NOTE_MARK = { bold: "bold", italic: "italic", strikeThrough: "strike" } as const;

function execEditing(command: "bold" | "italic" | "strikeThrough"): void {
  if (actionHooks().formatLongNote?.(LONG_NOTE_MARK[command], activePath())) return;
  const el = document.activeElement;
  if (el instanceof HTMLElement && el.isContentEditable) document.execCommand(command);
}

const markdownActive = () => {
  const p = activePath();
  return p !== null && isMarkdownPath(p);
};

const LISTED: readonly Omit<Action, "shortcut">[] = [
  {
    id: "action:bold",
    label: "Bold",
    category: "action",
    icon: "bold",
    execute: () => execEditing("bold"),
  },
  {
    id: "action:italic",
    label: "Italic",
    category: "action",
    icon: "italic",
    execute: () => execEditing("italic"),
  },
  {
    id: "action:strikethrough",
    label: "Strikethrough",
    category: "action",
    icon: "strikethrough",
    execute: () => execEditing("strikeThrough"),
  },
  {
    id: "action:code",
    label: "Inline Code",
    category: "action",
    icon: "code",
    execute: () => actionHooks().formatLongNote?.("code", activePath()) || actionHooks().toggleInlineCode?.(),
  },
  {
    id: "action:use-in-agent",
    label: "Use in Agent",
    category: "action",
    icon: "bot",
    execute: () => {
      const path = activePath();
      const run = actionHooks().useInAgent;
      if (run && path) run(path);
      else useOverlayStore.getState().openSettings("useInAgent");
    },
    isEnabled: () => actionHooks().useInAgentAvailability?.(activePath()).enabled ?? true,
    disabledReason: () => actionHooks().useInAgentAvailability?.(activePath()).reason,
  },
  {
    id: "action:export-pdf",
    label: "Export as PDF…",
    category: "action",
    icon: "file-down",
    execute: () => {
      const path = activePath();
      if (path) actionHooks().exportPdf?.(path);
    },
    isEnabled: () => {
      const path = activePath();
      return (
        !!path &&
        markdownActive() &&
        queryClient.getQueryData(queryKeys.file(path)) !== undefined &&
        !!actionHooks().exportPdf
      );
    },
    disabledReason: () => "Open a note to export it.",
  },
  {
    id: "action:toggle-sidebar",
    label: "Toggle Sidebar",
    category: "action",
    icon: "panel-left",
    execute: toggleSidebarOrLeaveFocus,
  },
  {
    id: "action:toggle-focus",
    label: "Focus",
    category: "action",
    icon: "focus",
    execute: toggleFocusMode,
    isEnabled: () => activePath() !== null || useFocusModeStore.getState().active,
    disabledReason: () => "Open a file to focus on it.",
  },
  {
    id: "action:zoom-in",
    label: "Zoom In",
    category: "action",
    icon: "zoom-in",
    execute: zoomIn,
  },
  {
    id: "action:zoom-out",
    label: "Zoom Out",
    category: "action",
    icon: "zoom-out",
    execute: zoomOut,
  },
  {
    id: "action:actual-size",
    label: "Actual Size",
    category: "action",
    icon: "scan",
    execute: actualSize,
  },
  {
    id: "action:wide-view",
    label: "Wide view",
    keywords: ["width"],
    category: "action",
    icon: "move-horizontal",
    execute: toggleWideView,
    isVisible: () => markdownActive() && useLayoutStore.getState().wideNotes[activePath()!] !== true,
  },
  {
    id: "action:standard-width",
    label: "Standard width",
    keywords: ["wide view"],
    category: "action",
    icon: "shrink",
    execute: toggleWideView,
    isVisible: () => markdownActive() && useLayoutStore.getState().wideNotes[activePath()!] === true,
  },
  {
    id: "action:refresh-files",
    label: "Refresh Files",
    category: "action",
    icon: "refresh-cw",
    execute: (ctx) => {
      if (ctx.workspace) void refreshFilesNow(ctx.workspace);
    },
  },
  {
    id: "action:toggle-theme",
    label: "Toggle Theme",
    category: "action",
    icon: "sun-moon",
    execute: () => toggleThemeModeImmediately("local"),
  },
  {
    id: "action:add-workspace",
    label: "Add Workspace",
    category: "action",
    icon: "folder-plus",
    execute: () => void addWorkspaceFromFolderDialog(),
  },
  {
    id: "action:show-workspaces",
    label: "Show Workspaces",
    category: "action",
    icon: "library",
    execute: showWorkspaceLibrary,
  },
  {
    id: "action:whats-new",
    label: "What’s New in Lirn",
    category: "action",
    icon: "sparkles",
    execute: () => useOverlayStore.getState().openWhatsNew(),
  },
  {
    id: "action:check-updates",
    label: "Check for Updates",
    category: "action",
    icon: "download",
    execute: () => void checkForAppUpdateInteractively(),
    isVisible: () => !isMacPlatform(),
  },
  {
    id: "action:settings",
    label: "Settings",
    category: "action",
    icon: "settings-2",
    execute: () => useOverlayStore.getState().openSettings(),
  },
  {
    id: "action:close-tab",
    label: "Close Tab",
    category: "action",
    icon: "x",
    execute: () => {
      const s = useWorkspaceStore.getState();
      if (s.openTabs.length > 0) s.closeTab(s.activeTabIndex >= 0 ? s.activeTabIndex : 0);
    },
  },
];

// Each action shows the keys the registry gives it.
const ACTIONS: readonly Action[] = LISTED.map((a) => (isCommandId(a.id) ? { ...a, shortcut: shownKeys(a.id) } : a));

const WITHOUT_WORKSPACE = new Set([
  "action:add-workspace",
  "action:toggle-theme",
  "action:check-updates",
  "action:settings",
]);

export function visibleActions(ctx: ActionContext): Action[] {
  return ACTIONS.filter((a) => (ctx.workspace ? true : WITHOUT_WORKSPACE.has(a.id)) && (a.isVisible?.(ctx) ?? true));
}

export const actionById = (id: string) => ACTIONS.find((a) => a.id === id);
