// Scrolls the tree while a drag is held near its top or bottom edge.
import { useRef, type RefObject } from "react";
import { AUTO_SCROLL_EDGE_PX, autoScrollStep } from "./treeModel";

export function useEdgeAutoScroll(treeRef: RefObject<HTMLDivElement | null>) {
  const frame = useRef<number | null>(null);
  const stop = () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
  };
  // Follows the pointer at viewport height `y`.
  const follow = (y: number) => {
    stop();
    const tree = treeRef.current;
    if (!tree) return;
    const r = tree.getBoundingClientRect();
    const top = y - r.top;
    const bottom = r.bottom - y;
    if (top >= AUTO_SCROLL_EDGE_PX && bottom >= AUTO_SCROLL_EDGE_PX) return;
    const step = () => {
      tree.scrollTop +=
        top < AUTO_SCROLL_EDGE_PX ? -autoScrollStep(Math.max(0, top)) : autoScrollStep(Math.max(0, bottom));
      frame.current = requestAnimationFrame(step);
    };
    frame.current = requestAnimationFrame(step);
  };
  return { follow, stop };
}
