import {
  DndContext,
  PointerSensor,
  pointerWithin,
  useDroppable,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
  type DragMoveEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { primaryModifierSymbol } from "../../shared/keys";
import { parentPath } from "../../shared/paths";
import { useTreeSortStore } from "../../stores/treeSort";
import { activeTab, useWorkspaceStore } from "../../stores/workspace";
import { directoryQuery, type TreeEntry } from "../../stores/workspaceTree";
import { ContextMenu, type MenuItem } from "./ContextMenu";
import { useHeldTimes } from "./heldTimes";
import { createFolder, createUntitledFile, moveEntries, moveSkipReason, revealInFileManager } from "./operations";
import { sortEntries } from "./sort";
import { isHiddenByTrash, queueTrash } from "./trash";
import { RowNameTooltip } from "./RowNameTooltip";
import { TrashToast } from "./TrashToast";
import { TreeRow } from "./TreeRow";
import { TreeRows } from "./TreeRows";
import {
  EDGE_IDS,
  TREE_ROOT_ID,
  autoScrollStep,
  dragLabel,
  errorMessage,
  visibleRows,
  type VisibleRow,
} from "./treeModel";
import { SearchResults } from "../../search/SearchResults";
import "./fileTree.css";
import { warnOnFailure } from "../../shared/log";

export { TREE_ROOT_ID };

const NO_HELD_TIMES: ReadonlyMap<string, number> = new Map();

function EdgeDropZone({ id, index }: { id: string; index: number }) {
  const edge = useDroppable({ id });
  return <div ref={edge.setNodeRef} className={`lirn-tree-edge lirn-tree-edge--${index}`} />;
}

function RootDropZones() {
  const root = useDroppable({ id: TREE_ROOT_ID });
  return (
    <>
      <div ref={root.setNodeRef} className="lirn-tree-root-zone" />
      {EDGE_IDS.map((id, i) => (
        <EdgeDropZone key={id} id={id} index={i} />
      ))}
    </>
  );
}

export interface FileTreeProps {
  workspace: string;
  workspaceName: string;
  searchQuery: string;
  sidebarBusy: () => boolean;
}

export function FileTree({ workspace, workspaceName, searchQuery, sidebarBusy }: FileTreeProps) {
  const query = useQuery(directoryQuery(workspace));
  const order = useTreeSortStore((s) => s.orders[workspace] ?? "name-asc");
  const expanded = useWorkspaceStore((s) => s.expandedFolders);
  const pending = useWorkspaceStore((s) => s.pendingTrash);
  const committing = useWorkspaceStore((s) => s.committingTrash);
  const focused = useWorkspaceStore((s) => s.sidebarFocusedPath);
  const renamingPath = useWorkspaceStore((s) => s.renamingPath);
  const activePath = useWorkspaceStore((s) => activeTab(s)?.filePath);
  const [dragging, setDragging] = useState<string[] | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; entry: TreeEntry | null } | null>(null);
  const justDragged = useRef(false);
  const treeRef = useRef<HTMLDivElement>(null);
  const scrollFrame = useRef<number | null>(null);

  const busy = useCallback(
    () => dragging !== null || sidebarBusy() || !!treeRef.current?.contains(document.activeElement),
    [dragging, sidebarBusy],
  );
  const { held, snapshotNow } = useHeldTimes(query.data, busy, workspace);
  useEffect(() => useTreeSortStore.subscribe(() => snapshotNow()), [snapshotNow]);

  // Held times order only the "Last edited" orders: a snapshot taken under a
  // name order sorts nothing again.
  const heldForOrder = order.startsWith("modified") ? held : NO_HELD_TIMES;
  const sorted = useMemo(
    () => (query.data ? sortEntries(query.data, order, heldForOrder) : []),
    [query.data, order, heldForOrder],
  );
  const hidden = useCallback((p: string) => isHiddenByTrash(p, pending, committing), [pending, committing]);
  const rows = useMemo(() => visibleRows(sorted, expanded, hidden), [sorted, expanded, hidden]);
  const rowPaths = useMemo(() => rows.map((r) => r.entry.path), [rows]);
  const tabbablePath = focused && rowPaths.includes(focused) ? focused : rowPaths[0];

  // A different active file takes the focus away from another row.
  useEffect(() => {
    const s = useWorkspaceStore.getState();
    if (s.sidebarFocusedPath && activePath && s.sidebarFocusedPath !== activePath) {
      const el = document.activeElement;
      if (el instanceof HTMLElement && el.dataset.path === s.sidebarFocusedPath) el.blur();
    }
  }, [activePath]);

  const onRowClick = (e: MouseEvent, entry: TreeEntry) => {
    const s = useWorkspaceStore.getState();
    if (justDragged.current) {
      justDragged.current = false;
      s.clearSelection();
      s.setSidebarFocus(null);
      return;
    }
    if (e.ctrlKey || e.metaKey) return s.toggleSelect(entry.path);
    if (e.shiftKey) return s.selectRange(entry.path, rowPaths);
    if (entry.isDirectory) {
      s.toggleFolder(entry.path);
      s.clearSelection();
      s.setSidebarFocus(entry.path);
    } else {
      s.openFile(entry.path, workspace);
    }
  };

  const focusRow = (path: string | undefined) => {
    if (!path) return;
    useWorkspaceStore.getState().setSidebarFocus(path);
    const find = () => treeRef.current?.querySelector<HTMLElement>(`[data-path="${CSS.escape(path)}"]`);
    const row = find();
    // A row out of view is drawn once it is the focused one.
    if (row) row.focus();
    else requestAnimationFrame(() => find()?.focus());
  };

  const onRowKey = (e: KeyboardEvent, entry: TreeEntry) => {
    if (e.target !== e.currentTarget) return;
    const i = rowPaths.indexOf(entry.path);
    if (e.key === "Enter") {
      e.preventDefault();
      if (entry.isDirectory) useWorkspaceStore.getState().toggleFolder(entry.path);
      else useWorkspaceStore.getState().openFile(entry.path, workspace);
    } else if (e.key === "ArrowDown") {
      e.preventDefault();
      focusRow(rowPaths[Math.min(i + 1, rowPaths.length - 1)]);
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      focusRow(rowPaths[Math.max(i - 1, 0)]);
    }
  };

  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 4 } }));
  const collision: CollisionDetection = (args) => {
    const hits = pointerWithin(args);
    const edge = hits.find((h) => EDGE_IDS.includes(String(h.id)));
    if (edge) return [edge];
    const folders = hits
      .filter((h) => String(h.id) !== TREE_ROOT_ID)
      .sort((a, b) => String(b.id).length - String(a.id).length);
    if (folders.length) return [folders[0]!];
    return hits.filter((h) => String(h.id) === TREE_ROOT_ID);
  };
  const resolveTarget = (id: string | number | undefined) => {
    if (id === undefined) return null;
    const s = String(id);
    return s === TREE_ROOT_ID || EDGE_IDS.includes(s) ? workspace : s;
  };

  const onDragStart = (e: DragStartEvent) => {
    const s = useWorkspaceStore.getState();
    const id = String(e.active.id);
    const set = s.selectedPaths.has(id) && s.selectedPaths.size > 1 ? [...s.selectedPaths] : [id];
    setDragging(set);
    s.setDraggingPaths(set);
    s.clearSelection();
    s.setSidebarFocus(null);
    s.setHoveredRow(null);
    document.documentElement.setAttribute("data-tree-drag", "true");
  };
  const stopAutoScroll = () => {
    if (scrollFrame.current !== null) cancelAnimationFrame(scrollFrame.current);
    scrollFrame.current = null;
  };
  const onDragMove = (e: DragMoveEvent) => {
    const start = e.activatorEvent as PointerEvent;
    const p = { x: start.clientX + e.delta.x, y: start.clientY + e.delta.y };
    setPointer(p);
    const target = resolveTarget(e.over?.id);
    setDropTarget(
      target && dragging && dragging.every((d) => d !== target && !target.startsWith(d + "/")) ? target : null,
    );
    stopAutoScroll();
    const tree = treeRef.current;
    if (!tree) return;
    const r = tree.getBoundingClientRect();
    const top = p.y - r.top;
    const bottom = r.bottom - p.y;
    if (top >= 56 && bottom >= 56) return;
    const step = () => {
      tree.scrollTop += top < 56 ? -autoScrollStep(Math.max(0, top)) : autoScrollStep(Math.max(0, bottom));
      scrollFrame.current = requestAnimationFrame(step);
    };
    scrollFrame.current = requestAnimationFrame(step);
  };
  const endDrag = (e: DragEndEvent | null) => {
    stopAutoScroll();
    const paths = dragging ?? [];
    const target = e ? resolveTarget(e.over?.id) : null;
    if (target && paths.length && paths.every((p) => p !== target && !target.startsWith(p + "/"))) {
      if (!paths.every((p) => moveSkipReason(p, target) !== null)) void moveEntries(paths, target);
    }
    justDragged.current = true;
    setDragging(null);
    setDropTarget(null);
    setPointer(null);
    document.documentElement.removeAttribute("data-tree-drag");
    const tree = treeRef.current;
    if (tree) {
      tree.scrollTop += 1;
      tree.scrollTop -= 1;
      if (tree.contains(document.activeElement)) (document.activeElement as HTMLElement).blur();
    }
    const s = useWorkspaceStore.getState();
    s.setDraggingPaths([]);
    s.setHoveredRow(null);
    s.clearSelection();
    s.setSidebarFocus(null);
  };

  const onContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    const rowEl = (e.target as Element).closest<HTMLElement>("[data-path]");
    const entry = rowEl ? (rows.find((r) => r.entry.path === rowEl.dataset.path)?.entry ?? null) : null;
    setMenu({ x: e.clientX, y: e.clientY, entry });
  };

  const menuItems = (entry: TreeEntry | null): MenuItem[] => {
    const s = useWorkspaceStore.getState();
    if (entry && s.selectedPaths.size > 1 && s.selectedPaths.has(entry.path)) {
      return [{ label: "Move to Trash", run: () => queueTrash([...s.selectedPaths]) }];
    }
    const folder = entry ? (entry.isDirectory ? entry.path : parentPath(entry.path)) : workspace;
    const items: MenuItem[] = [
      { label: "New File", run: () => void createUntitledFile(workspace, folder) },
      { label: "New Folder", run: () => void createFolder(workspace, folder) },
    ];
    if (entry) {
      items.push(
        { divider: true },
        { label: "Rename", run: () => s.startRename(entry.path) },
        { label: "Move to Trash", run: () => queueTrash([entry.path]) },
        { divider: true },
        { label: "Show in File Manager", run: () => void revealInFileManager(entry.path) },
        {
          label: "Copy Path",
          run: () => void navigator.clipboard?.writeText(entry.path).catch(warnOnFailure("copy path")),
        },
      );
    }
    return items;
  };

  const instantExpand = useWorkspaceStore((st) => st.instantExpand);
  useEffect(() => {
    if (instantExpand) useWorkspaceStore.getState().clearInstantExpand();
  }, [instantExpand]);
  // Handlers that stay the same, calling the latest of this drawing's.
  const latest = useRef({ onRowClick, onRowKey });
  latest.current = { onRowClick, onRowKey };
  const rowClick = useCallback((e: MouseEvent, entry: TreeEntry) => latest.current.onRowClick(e, entry), []);
  const rowKey = useCallback((e: KeyboardEvent, entry: TreeEntry) => latest.current.onRowKey(e, entry), []);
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

  let body: React.ReactNode;
  if (query.isPending) body = <div className="lirn-tree-state">Loading...</div>;
  else if (query.isError)
    body = (
      <div className="lirn-tree-state" role="alert">
        <div>Couldn't read this folder</div>
        <div className="lirn-tree-state__detail">{errorMessage(query.error)}</div>
        <button type="button" className="lirn-button" onClick={() => void query.refetch()}>
          Retry
        </button>
      </div>
    );
  else if (query.data.length === 0 || (!searchQuery && rows.length === 0))
    body = (
      <div className="lirn-tree-state">
        <div>No files yet</div>
        <div className="lirn-tree-state__detail">
          Press <kbd>{primaryModifierSymbol()}</kbd> <kbd>N</kbd> to create one
        </div>
      </div>
    );
  else if (searchQuery.trim())
    body = <SearchResults workspace={workspace} query={searchQuery} tree={query.data} hidden={hidden} />;
  else
    body = (
      <TreeRows
        rows={rows}
        expanded={expanded}
        instant={instantExpand}
        pinned={[focused, renamingPath, tabbablePath]}
        renderRow={rowView}
      />
    );

  return (
    <DndContext
      sensors={sensors}
      collisionDetection={collision}
      onDragStart={onDragStart}
      onDragMove={onDragMove}
      onDragEnd={endDrag}
      onDragCancel={() => endDrag(null)}
    >
      <div
        ref={treeRef}
        className="lirn-tree"
        role="tree"
        aria-label={`Files in ${workspaceName}`}
        data-drop-active={dropTarget === workspace ? "true" : undefined}
        onContextMenu={onContextMenu}
      >
        <RootDropZones />
        {body}
      </div>
      {dragging && pointer ? (
        <div className="lirn-tree-drag-label" style={{ left: pointer.x + 9, top: pointer.y + 11 }}>
          {dragLabel(dragging, dropTarget, workspace, workspaceName)}
        </div>
      ) : null}
      <RowNameTooltip tree={treeRef} />
      {menu ? <ContextMenu x={menu.x} y={menu.y} items={menuItems(menu.entry)} onClose={() => setMenu(null)} /> : null}
      <TrashToast />
    </DndContext>
  );
}
