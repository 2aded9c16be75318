// Which tree rows are drawn: those in view (and a few around them), the
// pinned ones, and while a folder opens or closes the rows that its motion
// brings into view.
import type { VisibleRow } from "./treeModel";

export const ROW_HEIGHT = 28;
const OVERSCAN = 12;

// A folder opening (its rows now follow it in `rows`) or closing (its rows
// are gone from `rows` and kept here until the motion ends).
export interface FolderMotion {
  folder: number; // the folder's index in the current rows
  opening: boolean;
  block: readonly VisibleRow[];
}

// The motion from one render's rows to the next, when exactly one folder
// was opened or closed and nothing else changed.
export function folderMotion(
  before: readonly VisibleRow[],
  expandedBefore: ReadonlySet<string>,
  rows: readonly VisibleRow[],
  expanded: ReadonlySet<string>,
): FolderMotion | null {
  let toggled: string | null = null;
  for (const p of expanded)
    if (!expandedBefore.has(p)) {
      if (toggled !== null) return null;
      toggled = p;
    }
  for (const p of expandedBefore)
    if (!expanded.has(p)) {
      if (toggled !== null) return null;
      toggled = p;
    }
  if (toggled === null) return null;
  const opening = expanded.has(toggled);
  const folder = rows.findIndex((r) => r.entry.path === toggled);
  if (folder < 0) return null;
  const longer = opening ? rows : before;
  const at = opening ? folder : before.findIndex((r) => r.entry.path === toggled);
  if (at < 0) return null;
  let end = at + 1;
  while (end < longer.length && longer[end]!.depth > longer[at]!.depth) end++;
  const block = longer.slice(at + 1, end);
  if (block.length === 0 || (opening ? before : rows).length + block.length !== longer.length) return null;
  return { folder, opening, block };
}

export interface DrawnRows {
  rows: number[]; // indexes into the rows (all of them, without a motion; up to the folder, with one)
  block: number[]; // indexes into the motion's block
  after: number[]; // indexes into the rows, after the folder (and, opening, after its block)
}

const range = (from: number, to: number) => {
  const out: number[] = [];
  for (let i = Math.max(0, from); i <= to; i++) out.push(i);
  return out;
};

export function rowWindow(
  count: number,
  view: { top: number; height: number },
  motion: FolderMotion | null,
  pinned: readonly number[],
): DrawnRows {
  const first = Math.floor(view.top / ROW_HEIGHT) - OVERSCAN;
  const seen = Math.ceil(view.height / ROW_HEIGHT) + OVERSCAN;
  const last = Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN;
  const sorted = (list: Iterable<number>, keep: (i: number) => boolean) =>
    [...new Set(list)].filter(keep).sort((a, b) => a - b);
  if (!motion) return { rows: sorted([...range(first, last), ...pinned], (i) => i < count), block: [], after: [] };
  const { folder, opening, block } = motion;
  const k = block.length;
  const rows = sorted([...range(first, Math.min(last, folder)), ...pinned], (i) => i <= folder);
  // The folder's rows sit where they are (or were), at folder + 1 + j.
  const inBlock = range(first - folder - 1, Math.min(last - folder - 1, k - 1));
  // The rows after them are seen where they end up, where they start from
  // (k rows higher up when opening, lower down when closing), and just below
  // the edge that reveals or hides the folder's rows.
  const start = opening ? folder + k + 1 : folder + 1;
  const from = opening ? k : -k;
  const after = sorted(
    [...range(first, last), ...range(first + from, last + from), ...range(start, start + seen), ...pinned],
    (i) => i >= start && i < count,
  );
  return { rows, block: inBlock, after };
}
