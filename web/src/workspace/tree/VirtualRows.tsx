import { defaultRangeExtractor, useVirtualizer, type Range } from "@tanstack/react-virtual";
import { useCallback, useMemo, useRef, type CSSProperties, type ReactNode } from "react";
import { useOffsetTop } from "../../shared/useOffsetTop";
import type { VisibleRow } from "./treeModel";

// Past this many visible rows the tree draws only those in view; below it the
// nested form with its folder animations stays.
export const VIRTUAL_MIN_ROWS = 400;
const ROW_HEIGHT = 28;

export interface VirtualRowsProps {
  rows: readonly VisibleRow[];
  // Rows that stay drawn out of view: the focused one, the one being
  // renamed, the tabbable one.
  pinned: readonly (string | null | undefined)[];
  renderRow(row: VisibleRow, style: CSSProperties): ReactNode;
}

export function VirtualRows({ rows, pinned, renderRow }: VirtualRowsProps) {
  const ref = useRef<HTMLDivElement>(null);
  const offset = useOffsetTop(ref);
  const indexOf = useMemo(() => new Map(rows.map((r, i) => [r.entry.path, i])), [rows]);
  const pinnedIndexes = pinned.map((p) => (p ? indexOf.get(p) : undefined)).filter((i): i is number => i !== undefined);
  const pinnedKey = pinnedIndexes.join(",");
  const rangeExtractor = useCallback(
    (range: Range) => {
      const out = new Set(defaultRangeExtractor(range));
      for (const i of pinnedKey ? pinnedKey.split(",").map(Number) : []) out.add(i);
      return [...out].sort((a, b) => a - b);
    },
    [pinnedKey],
  );
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => ref.current?.closest<HTMLElement>(".lirn-tree") ?? null,
    estimateSize: () => ROW_HEIGHT,
    getItemKey: (i) => rows[i]?.entry.path ?? i,
    overscan: 12,
    scrollMargin: offset,
    rangeExtractor,
    initialRect: { width: 280, height: 800 },
  });
  // Rows sit against the tree itself, so their offsetTop is what it is in
  // the nested form (the reveal of the active file relies on it).
  return (
    <div ref={ref} className="lirn-tree-virtual" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer
        .getVirtualItems()
        .map((item) => renderRow(rows[item.index]!, { position: "absolute", top: item.start, height: ROW_HEIGHT }))}
    </div>
  );
}
