// Dragging rows of the tree: the dragged set, the folder it would drop into,
// the pointer its label follows, and the move when it drops.
import {
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragMoveEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { useRef, useState, type RefObject } from "react";
import { useWorkspaceStore } from "../../stores/workspace";
import { canDropInto, dropFolder, treeCollision } from "./dropTarget";
import { moveEntries, moveSkipReason } from "./operations";
import { useEdgeAutoScroll } from "./useEdgeAutoScroll";

// A press moves this far before it drags, so a click stays a click.
const DRAG_START_PX = 4;

// Nothing of the drag stays: no selection, focus, hover or scroll position of it.
function settleAfterDrag(tree: HTMLDivElement | null) {
  document.documentElement.removeAttribute("data-tree-drag");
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
}

export function useTreeDrag(workspace: string, treeRef: RefObject<HTMLDivElement | null>) {
  const [dragging, setDragging] = useState<string[] | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);
  // The click that ends a drag is no click on a row.
  const justDragged = useRef(false);
  const autoScroll = useEdgeAutoScroll(treeRef);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: DRAG_START_PX } }));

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
  const onDragMove = (e: DragMoveEvent) => {
    const start = e.activatorEvent as PointerEvent;
    const p = { x: start.clientX + e.delta.x, y: start.clientY + e.delta.y };
    setPointer(p);
    const target = dropFolder(e.over?.id, workspace);
    setDropTarget(target && dragging && canDropInto(dragging, target) ? target : null);
    autoScroll.follow(p.y);
  };
  const endDrag = (e: DragEndEvent | null) => {
    autoScroll.stop();
    const paths = dragging ?? [];
    const target = e ? dropFolder(e.over?.id, workspace) : null;
    if (target && paths.length && canDropInto(paths, target)) {
      if (!paths.every((p) => moveSkipReason(p, target) !== null)) void moveEntries(paths, target);
    }
    justDragged.current = true;
    setDragging(null);
    setDropTarget(null);
    setPointer(null);
    settleAfterDrag(treeRef.current);
  };

  const handlers = {
    sensors,
    collisionDetection: treeCollision,
    onDragStart,
    onDragMove,
    onDragEnd: endDrag,
    onDragCancel: () => endDrag(null),
  };
  return { dragging, dropTarget, pointer, justDragged, handlers };
}
