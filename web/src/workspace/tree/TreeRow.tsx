import { useDraggable, useDroppable } from "@dnd-kit/core";
import { memo, useEffect, useRef, type KeyboardEvent, type MouseEvent } from "react";
import { FileName } from "../../shared/FileName";
import { FolderClosedIcon, FolderOpenIcon, PlusIcon } from "../../shared/icons";
import { formatRelativeTime } from "../../shared/time";
import { useWorkspaceStore } from "../../stores/workspace";
import type { TreeEntry } from "../../stores/workspaceTree";
import { iconForFile } from "./icons";
import { renameTarget, splitForRename } from "./naming";
import { renameEntry } from "./operations";
import { ROW_HEIGHT } from "./rowWindow";

// Plain values and handlers that stay the same from one drawing to the
// next: a row whose own props did not change is not drawn again.
export interface RowProps {
  entry: TreeEntry;
  depth: number;
  top: number; // pixels from the top of the rows
  tabbable: boolean;
  active: boolean; // the active tab's file
  dropActive: boolean; // the folder a drag would drop into
  onRowClick(e: MouseEvent, entry: TreeEntry): void;
  onRowKey(e: KeyboardEvent, entry: TreeEntry): void;
  onNewFileIn(folder: string): void;
  motion?: string;
}

function RenameField({ entry }: { entry: TreeEntry }) {
  const { base, extension } = splitForRename(entry.name, entry.isDirectory);
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const commit = () => {
    if (done.current) return;
    done.current = true;
    const name = renameTarget(ref.current?.value ?? "", extension, entry.name);
    if (name === null) useWorkspaceStore.getState().cancelRename();
    else void renameEntry(entry.path, name);
  };
  return (
    <input
      ref={ref}
      className="lirn-tree-rename"
      defaultValue={base}
      aria-label={`Rename ${entry.name}`}
      onClick={(e) => e.stopPropagation()}
      onBlur={commit}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") commit();
        else if (e.key === "Escape") {
          done.current = true;
          const tree = ref.current?.closest(".lirn-tree");
          const top = tree?.scrollTop ?? 0;
          useWorkspaceStore.getState().cancelRename();
          (
            tree?.querySelector<HTMLElement>(`[data-path="${CSS.escape(entry.path)}"]`) ?? (tree as HTMLElement | null)
          )?.focus({ preventScroll: true });
          if (tree) tree.scrollTop = top;
        }
      }}
    />
  );
}

type DropRef = ReturnType<typeof useDroppable> | null;

// Only folders are drop targets: a file row registers none, so drawing a
// folder's files changes nothing the drag context knows of.
export const TreeRow = memo(function TreeRow(props: RowProps) {
  return props.entry.isDirectory ? <FolderRow {...props} /> : <RowView {...props} drop={null} />;
});

function FolderRow(props: RowProps) {
  const drop = useDroppable({ id: props.entry.path });
  return <RowView {...props} drop={drop} />;
}

function RowView({
  entry,
  depth,
  top,
  tabbable,
  active,
  dropActive,
  onRowClick,
  onRowKey,
  onNewFileIn,
  motion,
  drop,
}: RowProps & { drop: DropRef }) {
  const p = entry.path;
  // One flag per selector, so a row redraws only when its own state changes.
  const renaming = useWorkspaceStore((s) => s.renamingPath === p);
  const expanded = useWorkspaceStore((s) => s.expandedFolders.has(p));
  const focused = useWorkspaceStore((s) => s.sidebarFocusedPath === p);
  const selected = useWorkspaceStore((s) => s.selectedPaths.has(p));
  const hovered = useWorkspaceStore((s) => s.hoveredRowPath === p);
  const dragging = useWorkspaceStore((s) => s.draggingPaths.includes(p));
  const drag = useDraggable({ id: entry.path, disabled: renaming });
  const rightPress = useRef(false);
  const Icon = entry.isDirectory ? (expanded ? FolderOpenIcon : FolderClosedIcon) : iconForFile(entry.name);
  const setRefs = (el: HTMLDivElement | null) => {
    drag.setNodeRef(el);
    drop?.setNodeRef(el);
  };
  return (
    <div
      ref={setRefs}
      {...drag.attributes}
      {...drag.listeners}
      role="treeitem"
      className="lirn-tree-row"
      tabIndex={tabbable ? 0 : -1}
      style={{ position: "absolute", top, height: ROW_HEIGHT, paddingLeft: 8 + depth * 14 }}
      data-path={entry.path}
      data-kind={entry.isDirectory ? "folder" : "file"}
      data-focused={focused ? "true" : undefined}
      data-active={active ? "true" : undefined}
      data-selected={selected ? "true" : undefined}
      data-hovered={hovered ? "true" : undefined}
      data-dragging={dragging ? "true" : undefined}
      data-renaming={renaming ? "true" : undefined}
      data-drop-region={dropActive ? "true" : undefined}
      data-drop-active={dropActive ? "true" : undefined}
      data-depth={depth}
      data-motion={motion}
      aria-level={depth + 1}
      aria-expanded={entry.isDirectory ? expanded : undefined}
      aria-selected={selected}
      onClick={(e) => onRowClick(e, entry)}
      onKeyDown={(e) => {
        drag.listeners?.onKeyDown?.(e);
        onRowKey(e, entry);
      }}
      onPointerDown={(e) => {
        rightPress.current = e.button === 2;
        drag.listeners?.onPointerDown?.(e);
      }}
      onFocus={(e) => {
        // Focus that a right press brings does not move the focused row.
        const right = rightPress.current;
        rightPress.current = false;
        if (e.target === e.currentTarget && !right) useWorkspaceStore.getState().setSidebarFocus(entry.path);
      }}
      onPointerEnter={() => useWorkspaceStore.getState().setHoveredRow(entry.path)}
      onPointerLeave={() => useWorkspaceStore.getState().setHoveredRow(null)}
    >
      <Icon size={15} className="lirn-tree-row__icon" />
      {renaming ? (
        <RenameField entry={entry} />
      ) : (
        <span className="lirn-tree-row__name">{entry.isDirectory ? entry.name : <FileName name={entry.name} />}</span>
      )}
      {!entry.isDirectory && entry.mtimeMs !== undefined && !renaming ? (
        <span className="lirn-tree-row__time">{formatRelativeTime(entry.mtimeMs)}</span>
      ) : null}
      {entry.isDirectory && !renaming ? (
        <button
          type="button"
          className="lirn-icon-button lirn-tree-row__new"
          tabIndex={-1}
          aria-label={`New file in ${entry.name}`}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            onNewFileIn(entry.path);
          }}
        >
          <PlusIcon size={13} />
        </button>
      ) : null}
    </div>
  );
}
