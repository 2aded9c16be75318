// Menu events from the native menu model, turned into the same key presses
// the keyboard produces, so one handler (with its own conditions) serves both.
import { useEffect } from "react";
import { isDesktopHost, isMacPlatform, listenAsync, type Unlisten } from "../host/native";
import { currentWindow } from "../host/window";
import { logInfo, logWarn, warnOnFailure } from "../shared/log";
import { useLayoutStore } from "../stores/layout";
import { useOverlayStore } from "../stores/overlay";
import { clearRecentFiles, subscribeRecentFiles } from "../stores/recentFiles";
import { useWorkspaceStore } from "../stores/workspace";
import { addWorkspaceFromFolderDialog } from "../workspace/libraryActions";
import { openDocument } from "../workspace/openDocument";
import { reopenClosedTab } from "../workspace/reopenClosedTab";
import { refreshFilesNow } from "../workspace/watch/refresh";
import { updateMenu, type WindowKind } from "./menuSync";
import { checkForAppUpdateInteractively } from "./updates";

function pressShortcut(key: string, shift = false): void {
  const mac = isMacPlatform();
  window.dispatchEvent(
    new KeyboardEvent("keydown", {
      key,
      ctrlKey: !mac,
      metaKey: mac,
      shiftKey: shift,
      bubbles: true,
      cancelable: true,
    }),
  );
}

const settingsOpen = () => useOverlayStore.getState().settingsOpen;

export function menuHandlers(kind: WindowKind, workspace: () => string): Record<string, (payload: unknown) => void> {
  const handlers: Record<string, (payload: unknown) => void> = {
    "menu:open-folder": () => {
      logInfo("menu: open folder");
      if (!settingsOpen()) void addWorkspaceFromFolderDialog();
    },
    "menu:open-recent-file": (payload) => {
      logInfo("menu: open recent file", payload);
      if (!settingsOpen() && typeof payload === "string" && payload) openDocument(payload);
    },
    "menu:close-window": () => void currentWindow.close().catch(warnOnFailure("close window")),
    "menu:clear-recent-files": () => {
      if (!settingsOpen()) clearRecentFiles();
    },
    "menu:set-theme": (payload) => {
      if ((payload === "light" || payload === "dark") && useLayoutStore.getState().themeMode !== payload)
        useLayoutStore.getState().setThemeMode(payload);
    },
    "menu:whats-new": () => useOverlayStore.getState().openWhatsNew(),
    "menu:keyboard-shortcuts": () =>
      kind === "picker" ? useOverlayStore.getState().toggleHelpSheet() : pressShortcut("/"),
    "menu:toggle-sidebar": () => pressShortcut("\\"),
    "menu:command-palette": () => pressShortcut("k"),
    "menu:go-to-file": () => pressShortcut("p"),
    "menu:shortcut-help": () => pressShortcut("/"),
    "menu:check-updates": () => void checkForAppUpdateInteractively(),
    "menu:settings": () => pressShortcut(","),
  };
  if (kind === "workspace" || kind === "document") {
    Object.assign(handlers, {
      "menu:refresh-files": () => {
        const ws = workspace();
        if (ws) void refreshFilesNow(ws);
      },
      "menu:close-tab": () => pressShortcut("w"),
      "menu:toggle-focus": () => pressShortcut("F", true),
      "menu:zoom-in": () => pressShortcut("="),
      "menu:zoom-out": () => pressShortcut("-"),
      "menu:actual-size": () => pressShortcut("0"),
      "menu:reopen-closed-tab": () => {
        if (!settingsOpen()) void reopenClosedTab();
      },
    });
  }
  if (kind === "workspace") {
    Object.assign(handlers, {
      "menu:new-file": () => pressShortcut("n"),
      "menu:new-folder": () => pressShortcut("N", true),
    });
  }
  return handlers;
}

// Registers this window's listeners one by one; an unmount in the middle
// removes the ones already in place as soon as the pending one lands.
export function registerMenuListeners(
  handlers: Record<string, (payload: unknown) => void>,
  listenFn: typeof listenAsync = listenAsync,
): () => void {
  let cancelled = false;
  const registered: Unlisten[] = [];
  const removeAll = () => registered.splice(0).forEach((off) => off());
  void (async () => {
    for (const [event, handler] of Object.entries(handlers)) {
      let off: Unlisten;
      try {
        off = await listenFn(event, handler);
      } catch (error) {
        if (!cancelled) logWarn("menu setup failed:", error);
        removeAll();
        return;
      }
      registered.push(off);
      if (cancelled) return removeAll();
    }
    logInfo(`menu listeners ready (${registered.length})`);
  })();
  return () => {
    cancelled = true;
    removeAll();
  };
}

export function useMenuEventListeners(kind: WindowKind, workspace = ""): void {
  useEffect(() => {
    if (!isDesktopHost()) return;
    logInfo(`menu listeners for ${kind}`);
    return registerMenuListeners(menuHandlers(kind, () => workspace));
  }, [kind, workspace]);

  useEffect(() => {
    if (!isDesktopHost()) return;
    let mounted = true;
    const send = () => void updateMenu(kind, () => mounted);
    send();
    const offRecent = subscribeRecentFiles(send);
    const offTheme = useLayoutStore.subscribe((s, prev) => {
      if (s.themeMode !== prev.themeMode) send();
    });
    const offTabs = useWorkspaceStore.subscribe((s, prev) => {
      if (s.closedTabs.length > 0 !== prev.closedTabs.length > 0) send();
    });
    const offFocus = currentWindow.onFocusChanged((focused) => focused && send());
    return () => {
      mounted = false;
      offRecent();
      offTheme();
      offTabs();
      offFocus();
    };
  }, [kind]);
}
