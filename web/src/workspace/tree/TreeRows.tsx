import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useOffsetTop } from "../../shared/useOffsetTop";
import { folderMotion, rowWindow, ROW_HEIGHT, type FolderMotion } from "./rowWindow";
import type { VisibleRow } from "./treeModel";

const reducedMotion = () =>
  typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

export interface TreeRowsProps {
  rows: readonly VisibleRow[];
  expanded: ReadonlySet<string>;
  // The last change of `expanded` opens and closes without animation.
  instant: boolean;
  // Rows that stay drawn out of view: the focused one, the one being
  // renamed, the tabbable one.
  pinned: readonly (string | null | undefined)[];
  // `motion` marks a row that moves while a folder opens or closes: the
  // index of one of the folder's rows, or "after" for the rows below them.
  renderRow(row: VisibleRow, top: number, motion?: string): ReactNode;
}

// The part of the tree's scroll box the rows are seen through, in the rows'
// own coordinates, in steps of a few rows (well inside the rows drawn beyond
// the view), so that a scroll redraws rows only once the window has moved.
function useViewport(ref: React.RefObject<HTMLDivElement | null>, offset: number) {
  const [view, setView] = useState({ top: 0, height: 800 });
  useLayoutEffect(() => {
    const box = ref.current?.closest<HTMLElement>(".lirn-tree");
    if (!box) return;
    const step = 4 * ROW_HEIGHT;
    const measure = () =>
      setView((v) => {
        const top = Math.floor((box.scrollTop - offset) / step) * step;
        const height = box.clientHeight || v.height;
        return v.top === top && v.height === height ? v : { top, height };
      });
    measure();
    box.addEventListener("scroll", measure, { passive: true });
    const resize = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
    resize?.observe(box);
    return () => {
      box.removeEventListener("scroll", measure);
      resize?.disconnect();
    };
  }, [ref, offset]);
  return view;
}

// The folder's rows are revealed from the top by an edge that the rows
// after them ride on: both follow one eased progress, so a row of the
// folder shows exactly where the edge has passed it.
function animate(box: HTMLElement, motion: FolderMotion): { duration: number; running: Animation[] } {
  const style = getComputedStyle(box);
  const duration = parseFloat(style.getPropertyValue("--duration-panel")) * 1000 || 350;
  const easing = style.getPropertyValue("--ease-drawer").trim() || "ease";
  const timing = { duration, easing };
  const height = motion.block.length * ROW_HEIGHT;
  const running: Animation[] = [];
  const hidden = "inset(0 0 100% 0)";
  const shown = "inset(0 0 0 0)";
  for (const el of box.querySelectorAll<HTMLElement>(":scope > [data-motion]")) {
    if (typeof el.animate !== "function") break;
    if (el.dataset.motion === "after") {
      const away = `translateY(${motion.opening ? -height : height}px)`;
      running.push(el.animate({ transform: [away, "none"] }, timing));
      continue;
    }
    const j = Number(el.dataset.motion);
    const from = (j * ROW_HEIGHT) / height;
    const to = ((j + 1) * ROW_HEIGHT) / height;
    const frames = motion.opening
      ? [
          { clipPath: hidden, offset: 0 },
          { clipPath: hidden, offset: from },
          { clipPath: shown, offset: to },
          { clipPath: shown, offset: 1 },
        ]
      : [
          { clipPath: shown, offset: 0 },
          { clipPath: shown, offset: 1 - to },
          { clipPath: hidden, offset: 1 - from },
          { clipPath: hidden, offset: 1 },
        ];
    running.push(el.animate(frames, { ...timing, fill: "forwards" }));
  }
  return { duration, running };
}

// Every visible row of the tree as one list, drawn only where it can be
// seen, whatever the number of rows. A folder opens by drawing its rows at
// once, revealed while the rows below slide down; it closes the same way
// back, its rows removed when the motion ends.
export function TreeRows({ rows, expanded, instant, pinned, renderRow }: TreeRowsProps) {
  const ref = useRef<HTMLDivElement>(null);
  const offset = useOffsetTop(ref);
  const view = useViewport(ref, offset);

  // The folder being opened or closed, found by comparing with the rows and
  // expansions of the previous render.
  const [seen, setSeen] = useState({ rows, expanded });
  const [motion, setMotion] = useState<FolderMotion | null>(null);
  if (seen.rows !== rows || seen.expanded !== expanded) {
    setSeen({ rows, expanded });
    const next = instant || reducedMotion() ? null : folderMotion(seen.rows, seen.expanded, rows, expanded);
    if (next || motion) setMotion(next);
  }

  useLayoutEffect(() => {
    const box = ref.current;
    if (!motion || !box) return;
    const { duration, running } = animate(box, motion);
    // Ends on a timer: a hidden window runs no animations, and so ends none.
    const timer = setTimeout(() => setMotion(null), duration + 50);
    return () => {
      clearTimeout(timer);
      for (const a of running) a.cancel();
    };
  }, [motion]);

  const pinnedIndexes: number[] = [];
  for (const p of new Set(pinned)) {
    const i = p ? rows.findIndex((r) => r.entry.path === p) : -1;
    if (i >= 0) pinnedIndexes.push(i);
  }
  const drawn = rowWindow(rows.length, view, motion, pinnedIndexes);
  const at = (i: number) => i * ROW_HEIGHT;
  const out: ReactNode[] = drawn.rows.map((i) => renderRow(rows[i]!, at(i)));
  if (motion) {
    const first = motion.folder + 1;
    for (const j of drawn.block) out.push(renderRow(motion.block[j]!, at(first + j), String(j)));
    for (const i of drawn.after) out.push(renderRow(rows[i]!, at(i), "after"));
  }
  const length = rows.length + (motion && !motion.opening ? motion.block.length : 0);
  return (
    <div ref={ref} className="lirn-tree-virtual" style={{ height: length * ROW_HEIGHT }}>
      {out}
    </div>
  );
}
