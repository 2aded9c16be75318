import { DndContext } from "@dnd-kit/core";
import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { useTreeSortStore } from "../../stores/treeSort";
import { activeTab, useWorkspaceStore } from "../../stores/workspace";
import { directoryQuery, type TreeEntry } from "../../stores/workspaceTree";
import { ContextMenu } from "./ContextMenu";
import { useHeldTimes } from "./heldTimes";
import { createUntitledFile } from "./operations";
import { RootDropZones } from "./RootDropZones";
import { sortEntries } from "./sort";
import { isHiddenByTrash } from "./trash";
import { RowNameTooltip } from "./RowNameTooltip";
import { TrashToast } from "./TrashToast";
import { TreeBody } from "./TreeBody";
import { treeMenuItems } from "./treeMenu";
import { TreeRow } from "./TreeRow";
import { dragLabel, visibleRows, type VisibleRow } from "./treeModel";
import { useRowInput } from "./useRowInput";
import { useTreeDrag } from "./useTreeDrag";
import "./fileTree.css";

const NO_HELD_TIMES: ReadonlyMap<string, number> = new Map();
// The drag label sits below and right of the pointer, clear of its tip.
const DRAG_LABEL_OFFSET = { x: 9, y: 11 };

export interface FileTreeProps {
  workspace: string;
  workspaceName: string;
  searchQuery: string;
  sidebarBusy: () => boolean;
}

// The rows in the chosen order, without those on their way to the Trash.
function useTreeRows(workspace: string, entries: TreeEntry[] | undefined, busy: () => boolean) {
  const order = useTreeSortStore((s) => s.orders[workspace] ?? "name-asc");
  const expanded = useWorkspaceStore((s) => s.expandedFolders);
  const pending = useWorkspaceStore((s) => s.pendingTrash);
  const committing = useWorkspaceStore((s) => s.committingTrash);
  const { held, snapshotNow } = useHeldTimes(entries, busy, workspace);
  useEffect(() => useTreeSortStore.subscribe(() => snapshotNow()), [snapshotNow]);
  // Held times order only the "Last edited" orders: a snapshot taken under a
  // name order sorts nothing again.
  const heldForOrder = order.startsWith("modified") ? held : NO_HELD_TIMES;
  const sorted = useMemo(
    () => (entries ? sortEntries(entries, order, heldForOrder) : []),
    [entries, order, heldForOrder],
  );
  const hidden = useCallback((p: string) => isHiddenByTrash(p, pending, committing), [pending, committing]);
  const rows = useMemo(() => visibleRows(sorted, expanded, hidden), [sorted, expanded, hidden]);
  const rowPaths = useMemo(() => rows.map((r) => r.entry.path), [rows]);
  return { expanded, hidden, rows, rowPaths };
}

// A different active file takes the focus away from another row.
function useBlurOnActiveChange(activePath: string | undefined) {
  useEffect(() => {
    const s = useWorkspaceStore.getState();
    if (s.sidebarFocusedPath && activePath && s.sidebarFocusedPath !== activePath) {
      const el = document.activeElement;
      if (el instanceof HTMLElement && el.dataset.path === s.sidebarFocusedPath) el.blur();
    }
  }, [activePath]);
}

export function FileTree({ workspace, workspaceName, searchQuery, sidebarBusy }: FileTreeProps) {
  const query = useQuery(directoryQuery(workspace));
  const focused = useWorkspaceStore((s) => s.sidebarFocusedPath);
  const renamingPath = useWorkspaceStore((s) => s.renamingPath);
  const activePath = useWorkspaceStore((s) => activeTab(s)?.filePath);
  const instantExpand = useWorkspaceStore((st) => st.instantExpand);
  const [menu, setMenu] = useState<{ x: number; y: number; entry: TreeEntry | null } | null>(null);
  const treeRef = useRef<HTMLDivElement>(null);
  const drag = useTreeDrag(workspace, treeRef);
  const { dragging, dropTarget } = drag;
  const busy = useCallback(
    () => dragging !== null || sidebarBusy() || !!treeRef.current?.contains(document.activeElement),
    [dragging, sidebarBusy],
  );
  const { expanded, hidden, rows, rowPaths } = useTreeRows(workspace, query.data, busy);
  const tabbablePath = focused && rowPaths.includes(focused) ? focused : rowPaths[0];
  useBlurOnActiveChange(activePath);
  const { rowClick, rowKey } = useRowInput({ workspace, rowPaths, treeRef, justDragged: drag.justDragged });
  useEffect(() => {
    if (instantExpand) useWorkspaceStore.getState().clearInstantExpand();
  }, [instantExpand]);

  const onContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    const rowEl = (e.target as Element).closest<HTMLElement>("[data-path]");
    const entry = rowEl ? (rows.find((r) => r.entry.path === rowEl.dataset.path)?.entry ?? null) : null;
    setMenu({ x: e.clientX, y: e.clientY, entry });
  };
  const newFileIn = useCallback((folder: string) => void createUntitledFile(workspace, folder), [workspace]);
  const rowView = (row: VisibleRow, top: number, motion?: string) => (
    <TreeRow
      key={row.entry.path}
      entry={row.entry}
      depth={row.depth}
      top={top}
      motion={motion}
      tabbable={row.entry.path === tabbablePath}
      active={row.entry.path === activePath}
      dropActive={row.entry.isDirectory && dropTarget === row.entry.path}
      onRowClick={rowClick}
      onRowKey={rowKey}
      onNewFileIn={newFileIn}
    />
  );

  return (
    <DndContext {...drag.handlers}>
      <div
        ref={treeRef}
        className="lirn-tree"
        role="tree"
        aria-label={`Files in ${workspaceName}`}
        data-drop-active={dropTarget === workspace ? "true" : undefined}
        onContextMenu={onContextMenu}
      >
        <RootDropZones />
        <TreeBody
          workspace={workspace}
          query={query}
          searchQuery={searchQuery}
          hidden={hidden}
          rows={rows}
          expanded={expanded}
          instant={instantExpand}
          pinned={[focused, renamingPath, tabbablePath]}
          renderRow={rowView}
        />
      </div>
      {dragging && drag.pointer ? (
        <div
          className="lirn-tree-drag-label"
          style={{ left: drag.pointer.x + DRAG_LABEL_OFFSET.x, top: drag.pointer.y + DRAG_LABEL_OFFSET.y }}
        >
          {dragLabel(dragging, dropTarget, workspace, workspaceName)}
        </div>
      ) : null}
      <RowNameTooltip tree={treeRef} />
      {menu ? (
        <ContextMenu x={menu.x} y={menu.y} items={treeMenuItems(menu.entry, workspace)} onClose={() => setMenu(null)} />
      ) : null}
      <TrashToast />
    </DndContext>
  );
}
