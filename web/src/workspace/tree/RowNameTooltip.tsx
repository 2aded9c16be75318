import { FloatingPortal, autoUpdate, flip, offset, shift, useDelayGroup, useFloating } from "@floating-ui/react";
import { useEffect, useState, type RefObject } from "react";
import { displayNameOf } from "../../shared/fileKinds";
import { lastPathSegment } from "../../shared/paths";
import { useWorkspaceStore } from "../../stores/workspace";

// The one tooltip of the tree's rows: the display name of the row under the
// pointer when its name is cut off, never while dragging. One for the tree
// rather than one per row, so that drawing a folder's rows sets up none.
export function RowNameTooltip({ tree }: { tree: RefObject<HTMLElement | null> }) {
  const hovered = useWorkspaceStore((s) => s.hoveredRowPath);
  const dragging = useWorkspaceStore((s) => s.draggingPaths.length > 0);
  const [open, setOpen] = useState(false);
  const { refs, floatingStyles, context } = useFloating({
    open,
    onOpenChange: setOpen,
    placement: "bottom",
    middleware: [offset(4), flip(), shift({ padding: 6 })],
    whileElementsMounted: autoUpdate,
  });
  // Inside a tooltip group its delay applies, as for every other tooltip.
  const { delay } = useDelayGroup(context);
  const inGroup = typeof delay === "object" || (typeof delay === "number" && delay > 0);
  const openDelay = inGroup ? (typeof delay === "number" ? delay : (delay.open ?? 0)) : 350;

  useEffect(() => {
    setOpen(false);
    if (!hovered || dragging) return;
    const row = tree.current?.querySelector(`.lirn-tree-row[data-path="${CSS.escape(hovered)}"]`);
    const name = row?.querySelector<HTMLElement>(".lirn-tree-row__name");
    if (!name || name.scrollWidth <= name.clientWidth + 1) return;
    refs.setReference(name);
    const timer = setTimeout(() => setOpen(true), openDelay);
    return () => clearTimeout(timer);
  }, [hovered, dragging, tree, refs, openDelay]);

  if (!open || !hovered) return null;
  return (
    <FloatingPortal>
      <div ref={refs.setFloating} style={floatingStyles} className="lirn-tooltip" role="tooltip">
        {displayNameOf(lastPathSegment(hovered))}
      </div>
    </FloatingPortal>
  );
}
