// Where each record of the log sits: placed by cumulative heights, with the
// heights of records that can grow measured and kept by line number, and
// only the band around the view drawn.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { RecordIndex } from "./recordIndex";

// Records are drawn this far above and below the view, so a scroll shows
// drawn records before the next band is in.
const BAND_PX = 600;
// The view's height until the scroller is measured.
export const FIRST_VIEW_PX = 800;
// A measured height this close to the known one is not laid out again.
const SAME_HEIGHT_PX = 0.5;

export interface LogView {
  top: number;
  height: number;
}

// The first index whose offset is above y.
function upperBound(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid]! <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

export function useRecordLayout(
  index: RecordIndex,
  newestFirst: boolean,
  rowHeight: number,
  body: RefObject<HTMLDivElement | null>,
) {
  const measured = useRef(new Map<number, number>());
  const [measureTick, setMeasureTick] = useState(0);
  useEffect(() => {
    measured.current.clear();
    setMeasureTick((t) => t + 1);
  }, [rowHeight]);
  // Display position to record: the newest first turns the order around.
  const recordAt = useCallback((d: number) => (newestFirst ? index.count - 1 - d : d), [newestFirst, index.count]);
  const offsets = useMemo(() => {
    void measureTick;
    const out = new Float64Array(index.count + 1);
    for (let d = 0; d < index.count; d++)
      out[d + 1] = out[d]! + (measured.current.get(index.lines[recordAt(d)]!) ?? rowHeight);
    return out;
  }, [index, rowHeight, recordAt, measureTick]);

  const [view, setView] = useState<LogView>({ top: 0, height: FIRST_VIEW_PX });
  const firstShown = Math.max(0, upperBound(offsets, view.top - BAND_PX) - 1);
  const lastShown = Math.min(index.count, upperBound(offsets, view.top + view.height + BAND_PX));

  // Plain records keep the row height; only those that can grow are measured.
  const measure = (line: number) => (el: HTMLDivElement | null) => {
    if (!el) return;
    const h = el.getBoundingClientRect().height;
    const known = measured.current.get(line) ?? rowHeight;
    if (h > 0 && Math.abs(known - h) > SAME_HEIGHT_PX) {
      measured.current.set(line, h);
      setMeasureTick((t) => t + 1);
    }
  };
  const isMeasured = (line: number) => measured.current.has(line);
  const scrollToRecord = (d: number) => {
    const el = body.current;
    if (el) el.scrollTop = Math.max(0, offsets[d]! - el.clientHeight / 3);
  };
  return { recordAt, offsets, setView, firstShown, lastShown, measure, isMeasured, scrollToRecord };
}

export type RecordLayout = ReturnType<typeof useRecordLayout>;
