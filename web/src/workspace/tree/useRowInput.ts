// Clicks and keys on the tree's rows: open, expand, select, and move the
// focus up and down. The memoised rows get handlers that stay the same and
// call this drawing's.
import { useCallback, useRef, type KeyboardEvent, type MouseEvent, type RefObject } from "react";
import { useWorkspaceStore } from "../../stores/workspace";
import type { TreeEntry } from "../../stores/workspaceTree";

interface RowInput {
  workspace: string;
  // The visible rows' paths, top to bottom.
  rowPaths: string[];
  treeRef: RefObject<HTMLDivElement | null>;
  justDragged: { current: boolean };
}

function focusRow(treeRef: RefObject<HTMLDivElement | null>, path: string | undefined) {
  if (!path) return;
  useWorkspaceStore.getState().setSidebarFocus(path);
  const find = () => treeRef.current?.querySelector<HTMLElement>(`[data-path="${CSS.escape(path)}"]`);
  const row = find();
  // A row out of view is drawn once it is the focused one.
  if (row) row.focus();
  else requestAnimationFrame(() => find()?.focus());
}

export function useRowInput({ workspace, rowPaths, treeRef, justDragged }: RowInput) {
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
  const onRowKey = (e: KeyboardEvent, entry: TreeEntry) => {
    if (e.target !== e.currentTarget) return;
    const i = rowPaths.indexOf(entry.path);
    if (e.key === "Enter") {
      e.preventDefault();
      if (entry.isDirectory) useWorkspaceStore.getState().toggleFolder(entry.path);
      else useWorkspaceStore.getState().openFile(entry.path, workspace);
    } else if (e.key === "ArrowDown") {
      e.preventDefault();
      focusRow(treeRef, rowPaths[Math.min(i + 1, rowPaths.length - 1)]);
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      focusRow(treeRef, rowPaths[Math.max(i - 1, 0)]);
    }
  };
  const latest = useRef({ onRowClick, onRowKey });
  latest.current = { onRowClick, onRowKey };
  const rowClick = useCallback((e: MouseEvent, entry: TreeEntry) => latest.current.onRowClick(e, entry), []);
  const rowKey = useCallback((e: KeyboardEvent, entry: TreeEntry) => latest.current.onRowKey(e, entry), []);
  return { rowClick, rowKey };
}
