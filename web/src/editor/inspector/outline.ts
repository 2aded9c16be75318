// Which heading the reader is at, and the outline's windowing.
export interface OutlineHeading {
  level: number;
  text: string;
  index: number;
}

export const ACTIVE_LINE = 0.3;
const ACTIVE_OFFSET_PX = 8;
const END_SLACK_PX = 2;

export interface PaneMetrics {
  scrollTop: number;
  clientHeight: number;
  scrollHeight: number;
}

// `topAt(i)` is heading i's top relative to the pane's visible top, the
// headings in document order (so their tops ascend). The active one is the
// last at or above the line 30% down plus 8 px; at the very end the last
// above the bottom; at the very top the first. Only the few tops a binary
// search needs are read: each read may cost the caller a layout query.
export function activeHeadingIndexOf(count: number, topAt: (i: number) => number, pane: PaneMetrics): number {
  if (count === 0) return -1;
  if (pane.scrollTop <= END_SLACK_PX) return 0;
  if (pane.scrollTop + pane.clientHeight >= pane.scrollHeight - END_SLACK_PX)
    return lastAtOrAbove(count, topAt, pane.clientHeight - 0.001);
  return Math.max(0, lastAtOrAbove(count, topAt, pane.clientHeight * ACTIVE_LINE + ACTIVE_OFFSET_PX));
}

export const activeHeadingIndex = (tops: readonly number[], pane: PaneMetrics): number =>
  activeHeadingIndexOf(tops.length, (i) => tops[i]!, pane);

function lastAtOrAbove(count: number, topAt: (i: number) => number, line: number): number {
  let lo = 0;
  let hi = count - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (topAt(mid) <= line) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

export const OUTLINE_WINDOW_ABOVE = 300;
const OUTLINE_OVERSCAN = 24;
const OUTLINE_FIRST_ROWS = 60;
export const OUTLINE_DEFAULT_PITCH = 31.5;

// The rows of a windowed outline to draw.
export function outlineWindow(
  count: number,
  pitch: number,
  scrollTop: number,
  viewHeight: number,
  measured: boolean,
): { start: number; end: number } {
  const first = Math.floor(scrollTop / pitch);
  if (!measured) {
    const start = Math.max(0, Math.min(first - OUTLINE_FIRST_ROWS / 2, count - OUTLINE_FIRST_ROWS));
    return { start, end: Math.min(count, start + OUTLINE_FIRST_ROWS) };
  }
  const visible = Math.ceil(viewHeight / pitch) + 1;
  return { start: Math.max(0, first - OUTLINE_OVERSCAN), end: Math.min(count, first + visible + OUTLINE_OVERSCAN) };
}
