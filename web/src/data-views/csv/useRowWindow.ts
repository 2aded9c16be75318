// The grid's windowing: follows the scroller's position and height and draws
// only the rows in view plus the overscan.
import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from "react";
import { drawnRows, scrollToRow, shownHeight, type Align, type DrawnRows } from "./rowWindow";

export interface RowWindow {
  rows: DrawnRows;
  // The rows element's height.
  height: number;
  // How many rows can be drawn at once: a drawn row's slot is its index
  // modulo this, so the row leaving the view hands its elements to the one
  // coming in.
  slots: number;
  scrollToIndex(row: number, options?: { align?: Align }): void;
}

export function useRowWindow(
  body: RefObject<HTMLElement | null>,
  count: number,
  rowHeight: number,
  overscan: number,
  ready: boolean,
): RowWindow {
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(600);
  const [request, setRequest] = useState<{ row: number; align: Align } | null>(null);

  useEffect(() => {
    const el = body.current;
    if (!el) return;
    const read = () => setScrollTop(el.scrollTop);
    const size = () => setViewport(el.clientHeight || 600);
    read();
    size();
    el.addEventListener("scroll", read, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(size);
    observer?.observe(el);
    return () => {
      el.removeEventListener("scroll", read);
      observer?.disconnect();
    };
  }, [body, ready]);

  const space = { count, rowHeight, viewport };
  // Applied after the render that knows the new row count, so a row just
  // added can be scrolled to.
  useLayoutEffect(() => {
    const el = body.current;
    // A row past the end waits for the render that adds it.
    if (!request || !el || request.row >= count) return;
    setRequest(null);
    const to = scrollToRow(
      Math.max(0, request.row),
      el.scrollTop,
      { count, rowHeight, viewport: el.clientHeight || viewport },
      request.align,
    );
    if (to === null) return;
    el.scrollTop = to;
    setScrollTop(el.scrollTop);
  }, [request, body, count, rowHeight, viewport]);

  const scrollToIndex = useCallback(
    (row: number, options?: { align?: Align }) => setRequest({ row, align: options?.align ?? "auto" }),
    [],
  );
  return {
    rows: drawnRows(scrollTop, space, overscan),
    height: shownHeight(space),
    slots: Math.ceil(viewport / rowHeight) + 2 * overscan + 2,
    scrollToIndex,
  };
}
