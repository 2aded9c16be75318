// The inspector panel's own scroll thumb, drawn over the panel's right edge
// below the header; dragging it scrolls the panel.
import { useEffect, useRef, useState, type RefObject } from "react";
import { thumbGeometry, type ThumbGeometry } from "./scrollThumb";

function measure(panel: HTMLElement, header: HTMLElement | null): ThumbGeometry | null {
  return thumbGeometry({
    scrollHeight: panel.scrollHeight,
    clientHeight: panel.clientHeight,
    scrollTop: panel.scrollTop,
    headerBlock: header ? header.offsetTop + header.offsetHeight : 0,
  });
}

export function PanelThumb({
  panel,
  header,
}: {
  panel: RefObject<HTMLElement | null>;
  header: RefObject<HTMLElement | null>;
}) {
  const [shape, setShape] = useState<{
    geometry: ThumbGeometry;
    scrollTop: number;
  } | null>(null);
  const drag = useRef<{ pointer: number; y: number; scrollTop: number } | null>(null);

  useEffect(() => {
    const el = panel.current;
    if (!el) return;
    const update = () => {
      const geometry = measure(el, header.current);
      setShape(geometry ? { geometry, scrollTop: el.scrollTop } : null);
    };
    update();
    el.addEventListener("scroll", update, { passive: true });
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(update) : null;
    resize?.observe(el);
    for (const child of Array.from(el.children)) resize?.observe(child);
    return () => {
      el.removeEventListener("scroll", update);
      resize?.disconnect();
    };
  }, [panel, header]);

  if (!shape) return null;
  const { geometry, scrollTop } = shape;
  return (
    <div
      className="document-inspector__thumb"
      aria-hidden="true"
      // Inside the scrolling panel, so its place is kept against the scroll.
      style={{ top: geometry.top + scrollTop, height: geometry.length }}
      onPointerDown={(e) => {
        const el = panel.current;
        if (!el || e.button !== 0) return;
        e.preventDefault();
        e.currentTarget.setPointerCapture?.(e.pointerId);
        drag.current = {
          pointer: e.pointerId,
          y: e.clientY,
          scrollTop: el.scrollTop,
        };
      }}
      onPointerMove={(e) => {
        const el = panel.current;
        const d = drag.current;
        if (!el || !d || d.pointer !== e.pointerId) return;
        el.scrollTop = d.scrollTop + (e.clientY - d.y) * geometry.ratio;
      }}
      onPointerUp={() => (drag.current = null)}
      onPointerCancel={() => (drag.current = null)}
    />
  );
}
