import type { Node as PMNode } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";
import { blockWindowKey } from "../../largeNotes/blockWindow";
import { isFindTarget, setMatchInfo, type FindController, type MatchInfo } from "../../../stores/findBar";

export interface FindQuery {
  text: string;
  caseSensitive: boolean;
}

export interface FindState {
  query: FindQuery | null;
  starts: number[];
  ends: number[];
}

export const findKey = new PluginKey<FindState>("lirnFind");
export const MAX_DECORATED = 2000;
const LEAF = "\uFFFC";

const EMPTY: FindState = { query: null, starts: [], ends: [] };

function escapeRegExp(s: string) {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// Offsets of every match of `q` in `text`, non-overlapping, left to right.
export function findInText(text: string, q: FindQuery): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  if (!q.text) return out;
  if (q.caseSensitive) {
    for (let i = text.indexOf(q.text); i >= 0; i = text.indexOf(q.text, i + q.text.length))
      out.push([i, i + q.text.length]);
    return out;
  }
  const lowText = text.toLowerCase();
  const lowQuery = q.text.toLowerCase();
  if (lowText.length === text.length && lowQuery.length === q.text.length) {
    for (let i = lowText.indexOf(lowQuery); i >= 0; i = lowText.indexOf(lowQuery, i + lowQuery.length))
      out.push([i, i + lowQuery.length]);
    return out;
  }
  const re = new RegExp(escapeRegExp(q.text), "giu");
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (m[0].length === 0) {
      re.lastIndex++;
      continue;
    }
    out.push([m.index, m.index + m[0].length]);
  }
  return out;
}

function flatten(block: PMNode): string {
  let s = "";
  block.forEach((child) => {
    s += child.isText ? child.text! : LEAF.repeat(child.nodeSize);
  });
  return s;
}

function searchBlock(block: PMNode, pos: number, q: FindQuery, starts: number[], ends: number[]) {
  const start = pos + 1;
  for (const [a, b] of findInText(flatten(block), q)) {
    starts.push(start + a);
    ends.push(start + b);
  }
}

function searchRange(
  doc: PMNode,
  from: number,
  to: number,
  q: FindQuery,
): { starts: number[]; ends: number[]; blocks: Array<[number, number]> } {
  const starts: number[] = [];
  const ends: number[] = [];
  const blocks: Array<[number, number]> = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isTextblock) return true;
    searchBlock(node, pos, q, starts, ends);
    blocks.push([pos, pos + node.nodeSize]);
    return false;
  });
  return { starts, ends, blocks };
}

export function searchAll(doc: PMNode, q: FindQuery): FindState {
  const { starts, ends } = searchRange(doc, 0, doc.content.size, q);
  return { query: q, starts, ends };
}

// The changed span of the new document.
function changedRange(tr: Transaction): [number, number] | null {
  let from = Infinity;
  let to = -Infinity;
  tr.mapping.maps.forEach((map, i) => {
    const rest = tr.mapping.slice(i + 1);
    map.forEach((_oa, _ob, na, nb) => {
      from = Math.min(from, rest.map(na, -1));
      to = Math.max(to, rest.map(nb, 1));
    });
  });
  return from <= to ? [from, to] : null;
}

function lowerBound(arr: number[], x: number) {
  let lo = 0;
  let hi = arr.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (arr[mid]! < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Only text blocks a change touched are searched again; the rest are kept
// (shifted or mapped).
function updateFind(value: FindState, tr: Transaction): FindState {
  const q = value.query!;
  const range = changedRange(tr);
  if (!range) return value;
  const [from, to] = range;
  const fresh = searchRange(tr.doc, Math.max(0, from), Math.min(tr.doc.content.size, to), q);
  const inFresh = (a: number, b: number) => fresh.blocks.some(([s, e]) => a < e && b > s);
  const starts: number[] = [];
  const ends: number[] = [];
  const firstOld = tr.mapping.maps.length ? firstChangedOld(tr) : Infinity;
  const keep = lowerBound(value.ends, firstOld);
  for (let i = 0; i < keep; i++) {
    const a = value.starts[i]!;
    const b = value.ends[i]!;
    if (b < firstOld && !inFresh(a, b)) {
      starts.push(a);
      ends.push(b);
    }
  }
  const single = tr.mapping.maps.length === 1 ? singleRangeDelta(tr) : null;
  for (let i = keep; i < value.starts.length; i++) {
    let a: number;
    let b: number;
    if (single && value.starts[i]! >= single.oldEnd) {
      a = value.starts[i]! + single.delta;
      b = value.ends[i]! + single.delta;
    } else {
      const ra = tr.mapping.mapResult(value.starts[i]!, 1);
      const rb = tr.mapping.mapResult(value.ends[i]!, -1);
      if (ra.deleted || rb.deleted || rb.pos <= ra.pos) continue;
      a = ra.pos;
      b = rb.pos;
    }
    if (!inFresh(a, b)) {
      starts.push(a);
      ends.push(b);
    }
  }
  // Merge the fresh matches in order.
  const mergedStarts: number[] = [];
  const mergedEnds: number[] = [];
  let i = 0;
  let j = 0;
  while (i < starts.length || j < fresh.starts.length) {
    if (j >= fresh.starts.length || (i < starts.length && starts[i]! <= fresh.starts[j]!)) {
      mergedStarts.push(starts[i]!);
      mergedEnds.push(ends[i]!);
      i++;
    } else {
      mergedStarts.push(fresh.starts[j]!);
      mergedEnds.push(fresh.ends[j]!);
      j++;
    }
  }
  return { query: q, starts: mergedStarts, ends: mergedEnds };
}

function firstChangedOld(tr: Transaction): number {
  let first = Infinity;
  tr.mapping.maps.forEach((map, i) => {
    const back = tr.mapping.slice(0, i).invert();
    map.forEach((oa) => {
      first = Math.min(first, back.map(oa, -1));
    });
  });
  return first;
}

function singleRangeDelta(tr: Transaction): { oldEnd: number; delta: number } | null {
  let count = 0;
  let result: { oldEnd: number; delta: number } | null = null;
  tr.mapping.maps[0]!.forEach((oa, ob, na, nb) => {
    count++;
    result = { oldEnd: ob, delta: nb - na - (ob - oa) };
  });
  return count === 1 ? result : null;
}

function currentMatchIndex(state: EditorState, fs: FindState = findKey.getState(state) ?? EMPTY): number {
  const { from, to } = state.selection;
  const i = lowerBound(fs.starts, from);
  return i < fs.starts.length && fs.starts[i] === from && fs.ends[i] === to ? i : -1;
}

function matchInfoOf(state: EditorState): MatchInfo {
  const fs = findKey.getState(state) ?? EMPTY;
  return { currentIndex: currentMatchIndex(state, fs), total: fs.starts.length };
}

// With windowed rendering of long notes, only the drawn blocks (the window
// and the caret's island) get highlights.
function drawnBlockRanges(state: EditorState): Array<[number, number]> | null {
  const bw = blockWindowKey.getState(state);
  if (!bw || bw.window === null) return null;
  const [a, b] = bw.window;
  const out: Array<[number, number]> = [];
  let windowStart = -1;
  let windowEnd = -1;
  state.doc.forEach((node, offset, i) => {
    if (i === a) windowStart = offset;
    if (i < b) windowEnd = offset + node.nodeSize;
    if (i === bw.island && (i < a || i >= b)) out.push([offset, offset + node.nodeSize]);
  });
  if (windowStart >= 0 && windowEnd > windowStart) out.push([windowStart, windowEnd]);
  return out;
}

// Which slice of the matches gets drawn: 2,000 around the current match.
function decoratedWindow(state: EditorState, fs: FindState): [number, number] {
  const n = fs.starts.length;
  if (n <= MAX_DECORATED) return [0, n];
  let centre = currentMatchIndex(state, fs);
  if (centre < 0) centre = Math.min(lowerBound(fs.starts, state.selection.from), n - 1);
  const lo = Math.max(0, Math.min(centre - MAX_DECORATED / 2, n - MAX_DECORATED));
  return [lo, lo + MAX_DECORATED];
}

export function findPlugin(): Plugin<FindState> {
  let cache: { fs: FindState; lo: number; current: number; rangeKey: string; set: DecorationSet } | null = null;
  return new Plugin<FindState>({
    key: findKey,
    state: {
      init: () => EMPTY,
      apply(tr, value, _old, state) {
        const meta = tr.getMeta(findKey) as { query: FindQuery | null } | undefined;
        if (meta) return meta.query && meta.query.text ? searchAll(state.doc, meta.query) : EMPTY;
        if (!value.query || !tr.docChanged) return value;
        return updateFind(value, tr);
      },
    },
    view(view) {
      const controller = findControllerFor(view);
      controllers.set(view, controller);
      return {
        update(v, prevState) {
          if (!isFindTarget(controller)) return;
          const before = findKey.getState(prevState);
          const after = findKey.getState(v.state);
          if (before !== after || !prevState.selection.eq(v.state.selection)) setMatchInfo(matchInfoOf(v.state));
        },
        destroy() {
          controllers.delete(view);
        },
      };
    },
    props: {
      decorations(state) {
        const fs = findKey.getState(state);
        if (!fs || fs.starts.length === 0) return null;
        const ranges = drawnBlockRanges(state);
        const [lo, hi] = ranges ? [0, fs.starts.length] : decoratedWindow(state, fs);
        const current = currentMatchIndex(state, fs);
        const rangeKey = ranges ? ranges.map((r) => r.join("-")).join(",") : "";
        if (cache && cache.fs === fs && cache.lo === lo && cache.current === current && cache.rangeKey === rangeKey)
          return cache.set;
        const decos: Decoration[] = [];
        const indices: number[] = [];
        if (ranges) {
          for (const [a, b] of ranges)
            for (let i = lowerBound(fs.starts, a); i < fs.starts.length && fs.ends[i]! <= b; i++) indices.push(i);
        } else for (let i = lo; i < hi; i++) indices.push(i);
        for (const i of indices) {
          decos.push(
            Decoration.inline(fs.starts[i]!, fs.ends[i]!, {
              class:
                i === current ? "ProseMirror-search-match ProseMirror-active-search-match" : "ProseMirror-search-match",
            }),
          );
        }
        const set = DecorationSet.create(state.doc, decos);
        cache = { fs, lo, current, rangeKey, set };
        return set;
      },
    },
  });
}

const controllers = new WeakMap<EditorView, FindController>();

export function findControllerOf(view: EditorView): FindController {
  let c = controllers.get(view);
  if (!c) {
    c = findControllerFor(view);
    controllers.set(view, c);
  }
  return c;
}

const SCROLL_TOP_BAND = 64;
const SCROLL_BOTTOM_BAND = 48;

function scrollPane(el: HTMLElement): HTMLElement | null {
  for (let p: HTMLElement | null = el; p; p = p.parentElement) {
    const o = getComputedStyle(p).overflowY;
    if ((o === "auto" || o === "scroll") && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

function scrollRangeIntoView(view: EditorView, from: number, to: number): void {
  try {
    const pane = scrollPane(view.dom as HTMLElement);
    if (!pane) return;
    const a = view.coordsAtPos(from);
    const b = view.coordsAtPos(to);
    const box = pane.getBoundingClientRect();
    const bandTop = box.top + SCROLL_TOP_BAND;
    const bandBottom = box.bottom - SCROLL_BOTTOM_BAND;
    const top = Math.min(a.top, b.top);
    const bottom = Math.max(a.bottom, b.bottom);
    if (top >= bandTop && bottom <= bandBottom) return;
    const band = bandBottom - bandTop;
    const height = bottom - top;
    const offset = height > band ? top - bandTop : top - bandTop - (band - height) / 2;
    pane.scrollTop += offset;
  } catch {
    // Not laid out (hidden pane): nothing to scroll.
  }
}

function selectMatch(view: EditorView, fs: FindState, i: number) {
  const from = fs.starts[i]!;
  const to = fs.ends[i]!;
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, from, to)));
  scrollRangeIntoView(view, from, to);
}

export function setFindQuery(view: EditorView, query: FindQuery | null): MatchInfo {
  view.dispatch(view.state.tr.setMeta(findKey, { query }).setMeta("addToHistory", false));
  const fs = findKey.getState(view.state) ?? EMPTY;
  if (fs.starts.length > 0 && currentMatchIndex(view.state, fs) < 0) {
    const i = lowerBound(fs.starts, view.state.selection.from);
    selectMatch(view, fs, i < fs.starts.length ? i : 0);
  }
  return matchInfoOf(view.state);
}

export function stepFind(view: EditorView, direction: 1 | -1): MatchInfo {
  const fs = findKey.getState(view.state) ?? EMPTY;
  const n = fs.starts.length;
  if (n === 0) return matchInfoOf(view.state);
  const { from, to } = view.state.selection;
  let i: number;
  if (direction === 1) {
    i = lowerBound(fs.starts, to);
    if (i >= n) i = 0;
  } else {
    // Last match ending at or before the selection start.
    i = lowerBound(fs.ends, from + 1) - 1;
    if (i < 0) i = n - 1;
  }
  selectMatch(view, fs, i);
  return matchInfoOf(view.state);
}

function findControllerFor(view: EditorView): FindController {
  return {
    update: (text, caseSensitive) => setFindQuery(view, text ? { text, caseSensitive } : null),
    step: (d) => stepFind(view, d),
    clear(refocus) {
      if (view.isDestroyed) return;
      if (findKey.getState(view.state)?.query)
        view.dispatch(view.state.tr.setMeta(findKey, { query: null }).setMeta("addToHistory", false));
      if (refocus) view.focus();
    },
  };
}
