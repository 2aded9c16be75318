import { useEffect, useRef } from "react";
import { useWorkspacePath } from "./routeSearch";
import { useMenuEventListeners } from "./menuEvents";
import { CommandPalette } from "./palette/CommandPalette";
import { ShortcutSheet } from "./palette/ShortcutSheet";
import { setWindowTitle } from "./windowTitle";
import { dragRegion } from "../shared/dragRegion";
import { invoke, isDesktopHost } from "../host/native";
import { TooltipGroup } from "../shared/Tooltip";
import { useLayoutStore } from "../stores/layout";
import { useFocusModeStore } from "../stores/overlay";
import { readWorkspaceRecord, writeWorkspaceExpanded } from "../stores/tabSession";
import { activeTab, useWorkspaceStore } from "../stores/workspace";
import { pathContains, parentPath } from "../shared/paths";
import { handleWindowKey } from "../workspace/keyboard";
import { recordActiveWorkspaceForWindow } from "../workspace/libraryActions";
import { dropPendingTrash } from "../workspace/tree/trash";
import { useOpenFileWatchers, useWorkspaceWatcher } from "../workspace/watch/useWorkspaceWatch";
import { EditorArea } from "../workspace/layout/EditorArea";
import { Sidebar } from "../workspace/layout/Sidebar";
import { SidebarResize } from "../workspace/layout/SidebarResize";
import { TitlebarControls } from "../workspace/layout/TitlebarControls";
import { UpdateBadge } from "./UpdateBadge";
import { flushPendingSave } from "../documents/fileMoves";
import "../workspace/layout/mainLayout.css";
import { warnOnFailure } from "../shared/log";
import { registerActionHandlers } from "./actions/registerActions";

// Loads and saves the expanded folders of the shown workspace.
function useWorkspaceTreeState(workspace: string) {
  useEffect(() => {
    const store = useWorkspaceStore.getState();
    dropPendingTrash();
    store.resetTreeState(workspace ? (readWorkspaceRecord(workspace)?.expandedFolders ?? []) : []);
    if (workspace) useLayoutStore.getState().showWorkspaceFiles();
    else useLayoutStore.getState().showWorkspaceLibrary();
    if (!workspace) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const flush = () => {
      if (timer === null) return;
      clearTimeout(timer);
      timer = null;
      writeWorkspaceExpanded(workspace, useWorkspaceStore.getState().expandedFolders);
    };
    const unsubscribe = useWorkspaceStore.subscribe((s, prev) => {
      if (s.expandedFolders === prev.expandedFolders) return;
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(flush, 500);
    });
    window.addEventListener("beforeunload", flush);
    return () => {
      flush();
      unsubscribe();
      window.removeEventListener("beforeunload", flush);
    };
  }, [workspace]);
}

function useRegistration(workspace: string) {
  const hasTabs = useWorkspaceStore((s) => s.openTabs.length > 0);
  useEffect(() => {
    if (workspace) void recordActiveWorkspaceForWindow(workspace);
    void setWindowTitle(workspace);
  }, [workspace]);
  useEffect(() => {
    if (workspace || !isDesktopHost()) return;
    void invoke("register_document_mode", { hasOpenTabs: hasTabs }).catch(warnOnFailure("register_document_mode"));
  }, [workspace, hasTabs]);
}

// The active file's folders open and its row scrolls into view.
function useRevealActiveFile(workspace: string) {
  const path = useWorkspaceStore((s) => activeTab(s)?.filePath);
  useEffect(() => {
    if (!path || !workspace || !pathContains(workspace, path) || path === workspace) return;
    const ancestors: string[] = [];
    for (let p = parentPath(path); p && p !== workspace && pathContains(workspace, p); p = parentPath(p))
      ancestors.push(p);
    const store = useWorkspaceStore.getState();
    store.expandAncestors(ancestors);
    store.setSidebarFocus(path);
    let id = requestAnimationFrame(() => {
      id = requestAnimationFrame(() => {
        const tree = document.querySelector<HTMLElement>(".lirn-tree");
        const row = tree?.querySelector<HTMLElement>(`[data-path="${CSS.escape(path)}"]`);
        if (!tree || !row) return;
        const mask = parseFloat(getComputedStyle(tree).getPropertyValue("--scroll-mask-size-block")) || 20;
        const band = Math.max(mask + 20, 44);
        const top = row.offsetTop - tree.scrollTop;
        if (top >= band && top + row.offsetHeight <= tree.clientHeight - band) return;
        const centred = row.offsetTop - (tree.clientHeight - row.offsetHeight) / 2;
        tree.scrollTop = Math.max(0, Math.min(centred, tree.scrollHeight - tree.clientHeight));
      });
    });
    return () => cancelAnimationFrame(id);
  }, [path, workspace]);
}

function useFlushOnTabChange() {
  const path = useWorkspaceStore((s) => activeTab(s)?.filePath);
  const previous = useRef(path);
  useEffect(() => {
    if (previous.current && previous.current !== path) void flushPendingSave(previous.current);
    previous.current = path;
  }, [path]);
}

export default function MainLayout() {
  const workspace = useWorkspacePath();
  const shell = useRef<HTMLDivElement>(null);
  const sidebarOpen = useLayoutStore((s) => s.sidebarOpen);
  const width = useLayoutStore((s) => s.sidebarWidth);
  const focus = useFocusModeStore((s) => s.active);
  const idle = useFocusModeStore((s) => s.idle);
  const showSidebar = sidebarOpen && !focus;

  useWorkspaceTreeState(workspace);
  useEffect(registerActionHandlers, []);
  useRegistration(workspace);
  useWorkspaceWatcher(workspace);
  useOpenFileWatchers(workspace);
  useRevealActiveFile(workspace);
  useFlushOnTabChange();
  useMenuEventListeners(workspace ? "workspace" : "document", workspace);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      if (handleWindowKey(e, { workspace })) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [workspace]);

  return (
    <TooltipGroup open={50} close={0}>
      <div
        ref={shell}
        className="lirn-shell"
        data-sidebar-open={showSidebar ? "true" : "false"}
        data-focus={focus ? "true" : undefined}
        data-focus-idle={focus && idle ? "true" : undefined}
        style={{ ["--sidebar-width" as string]: `${width}px` }}
        {...dragRegion}
      >
        <div className="lirn-shell__sidebar" inert={!showSidebar}>
          <Sidebar workspace={workspace} badge={<UpdateBadge />} />
        </div>
        <EditorArea workspace={workspace} />
        {showSidebar ? <SidebarResize shell={shell} /> : null}
        <TitlebarControls />
      </div>
      <CommandPalette workspace={workspace} />
      <ShortcutSheet />
    </TooltipGroup>
  );
}
