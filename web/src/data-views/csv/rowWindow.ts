// Which grid rows are drawn and where. Browsers cap an element's height
// (Chromium near 33.5 million px, others lower), so past MAX_SHOWN_HEIGHT the
// rows element keeps that height and the scroll position maps proportionally
// onto the full height; rows are then placed relative to the view. Below the
// cap the mapping is the identity.
export const MAX_SHOWN_HEIGHT = 15_000_000;

export interface RowSpace {
  count: number;
  rowHeight: number;
  // The scroller's inner height.
  viewport: number;
}

export const fullHeight = (s: RowSpace) => s.count * s.rowHeight;
export const shownHeight = (s: RowSpace) => Math.min(fullHeight(s), MAX_SHOWN_HEIGHT);

// The scroll span of the rows and the content span it stands for.
function spans(s: RowSpace): { shown: number; full: number } {
  return { shown: Math.max(0, shownHeight(s) - s.viewport), full: Math.max(0, fullHeight(s) - s.viewport) };
}

// The content offset (in full-height pixels) at the top of the view. Below
// the rows (the "New row" button) scrolling goes on one to one.
export function contentOffset(scrollTop: number, s: RowSpace): number {
  if (fullHeight(s) <= MAX_SHOWN_HEIGHT) return scrollTop;
  const { shown, full } = spans(s);
  if (shown <= 0) return scrollTop;
  const within = Math.min(Math.max(0, scrollTop), shown);
  return (within * full) / shown + Math.max(0, scrollTop - shown);
}

// The scroll position that puts a content offset at the top of the view.
export function scrollFor(offset: number, s: RowSpace): number {
  if (fullHeight(s) <= MAX_SHOWN_HEIGHT) return offset;
  const { shown, full } = spans(s);
  if (full <= 0) return offset;
  const within = Math.min(Math.max(0, offset), full);
  return (within * shown) / full + Math.max(0, offset - full);
}

export interface DrawnRows {
  first: number;
  // Exclusive.
  end: number;
  // The top of row i inside the rows element.
  top(i: number): number;
}

export function drawnRows(scrollTop: number, s: RowSpace, overscan: number): DrawnRows {
  const offset = contentOffset(scrollTop, s);
  const rh = s.rowHeight;
  const first = Math.max(0, Math.floor(offset / rh) - overscan);
  const end = Math.min(s.count, Math.ceil((offset + s.viewport) / rh) + overscan);
  const shift = scrollTop - offset;
  return { first, end, top: (i) => i * rh + shift };
}

export type Align = "auto" | "center" | "start";

// The scroll position that shows row i, or null when it is in view already
// ("auto"). Positions are rounded towards showing the whole row: past the cap
// one scrolled pixel moves more than a pixel of content.
export function scrollToRow(row: number, scrollTop: number, s: RowSpace, align: Align): number | null {
  const rh = s.rowHeight;
  const rowTop = row * rh;
  const offset = contentOffset(scrollTop, s);
  let want: number;
  let up = false;
  if (align === "center") want = rowTop + rh / 2 - s.viewport / 2;
  else if (align === "start") want = rowTop;
  else if (rowTop < offset) want = rowTop;
  else if (rowTop + rh > offset + s.viewport) {
    want = rowTop + rh - s.viewport;
    up = true;
  } else return null;
  const to = scrollFor(Math.max(0, want), s);
  return up ? Math.ceil(to) : Math.floor(to);
}
