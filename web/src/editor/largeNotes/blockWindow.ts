// Long documents draw only a window of top-level blocks around the visible
// area; the others are placeholders of estimated height. The block holding
// the caret (the island) is always drawn.
import { DOMSerializer, type Node } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type EditorView, type NodeView } from "@milkdown/kit/prose/view";
import { HeightLedger } from "./heightLedger";

export type BlockRange = [number, number];

export interface BlockWindowState {
  window: BlockRange | null;
  // The window was turned off on purpose (draw everything).
  dropped: boolean;
  island: number | null;
  forceFar: Set<number>;
  forceNear: Set<number>;
  decorations: DecorationSet;
}

interface BlockWindowMeta {
  window?: BlockRange | null;
  forceFar?: number[];
  forceNear?: number[];
}

export const blockWindowKey = new PluginKey<BlockWindowState>("lirn-block-window");

// Tables keep the interactions' table view and are always drawn.
const WRAPPED = new Set(["paragraph", "heading", "blockquote", "bullet_list", "ordered_list", "code_block"]);
const INITIAL_WINDOW: BlockRange = [0, 128];
const STEP = 64;
const AHEAD = 4;
const BEHIND = 2;
const SHRINK_SLACK = 4;
const SAMPLE_UNMEASURED = 24;
// Right after a scroll the old window's blocks near the target stay drawn, so
// a short scroll back does not redraw them.
const KEEP_MS = 160;
const KEEP_BLOCKS = 128;
const SWEEP_BLOCKS = 200;
const SWEEP_MAX = 32;

// The target range, widened by the old window's blocks within reach while a
// scroll is recent.
export function keepTarget(target: BlockRange, old: BlockRange, recentScroll: boolean): BlockRange {
  if (!recentScroll || old[1] <= old[0]) return target;
  const start =
    old[0] < target[0] && old[1] >= target[0] - KEEP_BLOCKS ? Math.max(old[0], target[0] - KEEP_BLOCKS) : target[0];
  const end =
    old[1] > target[1] && old[0] <= target[1] + KEEP_BLOCKS ? Math.min(old[1], target[1] + KEEP_BLOCKS) : target[1];
  return [start, end];
}

// A quiet sweep: from a rotating cursor, check up to 200 blocks and pick at
// most 32 for which `pick` holds.
export function sweepBlocks(
  count: number,
  cursor: number,
  pick: (i: number) => boolean,
): { blocks: number[]; cursor: number } {
  const blocks: number[] = [];
  if (count === 0) return { blocks, cursor: 0 };
  const checks = Math.min(SWEEP_BLOCKS, count);
  let i = cursor % count;
  for (let n = 0; n < checks && blocks.length < SWEEP_MAX; n++) {
    if (pick(i)) blocks.push(i);
    i = (i + 1) % count;
  }
  return { blocks, cursor: i };
}

function headIndex(state: EditorState): number {
  return state.selection.$head.index(0);
}

function inRange(i: number, r: BlockRange | null): boolean {
  return r === null || (i >= r[0] && i < r[1]);
}

function isFar(s: Omit<BlockWindowState, "decorations">, i: number): boolean {
  if (s.forceNear.has(i)) return false;
  if (s.forceFar.has(i) && i !== s.island) return true;
  return !inRange(i, s.window) && i !== s.island;
}

// Only drawn blocks carry a decoration: ProseMirror looks up the decorations
// of each child among its parent's, so one per block would make every update
// quadratic in the number of blocks. A wrapped block without one is far while
// a window is set. `redraw` marks every block once when windowing starts or
// stops, so that each block's view is asked again.
function decorate(doc: Node, s: Omit<BlockWindowState, "decorations">, redraw = false): DecorationSet {
  if (!redraw && s.window === null && s.forceFar.size === 0) return DecorationSet.empty;
  const decos: Decoration[] = [];
  const active = s.window !== null || s.forceFar.size > 0;
  doc.forEach((node, offset, i) => {
    if (!WRAPPED.has(node.type.name)) return;
    const far = active && isFar(s, i);
    if (!far)
      decos.push(Decoration.node(offset, offset + node.nodeSize, { "data-block-near": "true" }, { near: true }));
    else if (redraw)
      decos.push(Decoration.node(offset, offset + node.nodeSize, { "data-block-far": "true" }, { far: true }));
  });
  return DecorationSet.create(doc, decos);
}

// Placeholders are inline blocks as wide as the editor, one per line, so
// the engine keeps runs of them in a few anonymous blocks: WebKit lays out
// every top-level box of the editor again on each key or insert (some 15 ms
// a pass at 10,000 blocks, paid several times a key). Every 64th made stays
// a block and ends a run, so an insert lays out one short run. Nothing that
// makes a block its own formatting context (contain, overflow): WebKit lays
// such blocks out again whenever a sibling changes.
const PLACEHOLDER_RUN = 64;
let placeholdersMade = 0;

const nearOf = (decorations: readonly Decoration[]) =>
  decorations.some((d) => (d.spec as { near?: boolean }).near === true);

function windowed(view: EditorView): boolean {
  const s = blockWindowKey.getState(view.state);
  return !!s && (s.window !== null || s.forceFar.size > 0);
}

// Where the document's top-level blocks start, once per document: resolving
// a position walks the blocks before it, which for each block of a long
// note's insert made the insert quadratic.
const offsetsOf = new WeakMap<Node, Set<number>>();
function topLevelOffsets(doc: Node): Set<number> {
  let offsets = offsetsOf.get(doc);
  if (!offsets) {
    const found = new Set<number>();
    doc.forEach((_node, offset) => found.add(offset));
    offsetsOf.set(doc, found);
    offsets = found;
  }
  return offsets;
}

class WrappedBlockView implements NodeView {
  dom: HTMLElement;
  contentDOM?: HTMLElement | null;
  private readonly far: boolean;

  // Only top-level blocks are windowed: a paragraph in a list or quote is
  // drawn with its parent.
  constructor(
    private node: Node,
    decorations: readonly Decoration[],
    private readonly ledger: HeightLedger,
    private readonly view: EditorView,
    private readonly topLevel: boolean,
  ) {
    this.far = this.farWith(decorations);
    if (this.far) {
      const el = document.createElement("div");
      el.className = "lirn-block-placeholder";
      if (placeholdersMade++ % PLACEHOLDER_RUN === 0) el.dataset.runEnd = "true";
      el.contentEditable = "false";
      el.dataset.blockType = node.type.name;
      if (node.type.name === "heading") el.dataset.level = String(node.attrs.level);
      el.style.height = `${ledger.estimate(node)}px`;
      this.dom = el;
      this.contentDOM = null;
    } else {
      const spec = node.type.spec.toDOM!(node);
      const r = DOMSerializer.renderSpec(document, spec);
      this.dom = r.dom as HTMLElement;
      this.contentDOM = (r.contentDOM as HTMLElement | undefined) ?? null;
    }
  }

  private farWith(decorations: readonly Decoration[]): boolean {
    return this.topLevel && windowed(this.view) && !nearOf(decorations);
  }

  update(node: Node, decorations: readonly Decoration[]): boolean {
    if (node.type !== this.node.type || this.farWith(decorations) !== this.far) return false;
    if (this.far) {
      if (node !== this.node) this.dom.style.height = `${this.ledger.estimate(node)}px`;
    } else if (!node.sameMarkup(this.node)) {
      return false;
    }
    this.node = node;
    return true;
  }

  ignoreMutation(): boolean {
    return this.far;
  }

  destroy(): void {
    if (this.topLevel && !this.far && this.dom.isConnected)
      this.ledger.record(this.node, this.dom.getBoundingClientRect().height);
  }
}

export interface BlockWindowOptions {
  isLong: () => boolean;
  pane: (view: EditorView) => HTMLElement | null;
  ledger?: HeightLedger;
}

export function createBlockWindowPlugin(options: BlockWindowOptions): Plugin<BlockWindowState> {
  const ledger = options.ledger ?? new HeightLedger();
  const views: Record<
    string,
    (node: Node, view: EditorView, getPos: () => number | undefined, decorations: readonly Decoration[]) => NodeView
  > = {};
  for (const name of WRAPPED)
    views[name] = (node, view, getPos, decorations) => {
      const pos = getPos();
      const topLevel = pos !== undefined && topLevelOffsets(view.state.doc).has(pos);
      return new WrappedBlockView(node, decorations, ledger, view, topLevel);
    };
  return new Plugin<BlockWindowState>({
    key: blockWindowKey,
    state: {
      init(_config, state) {
        const s = {
          window: options.isLong() && state.doc.content.size >= 80_000 ? INITIAL_WINDOW : null,
          dropped: false,
          island: null as number | null,
          forceFar: new Set<number>(),
          forceNear: new Set<number>(),
        };
        return { ...s, decorations: decorate(state.doc, s) };
      },
      apply(tr, prev, _old, state) {
        const meta = tr.getMeta(blockWindowKey) as BlockWindowMeta | undefined;
        if (!meta && !tr.docChanged && !tr.selectionSet) return prev;
        const count = state.doc.childCount;
        let window = meta && "window" in meta ? (meta.window ?? null) : prev.window;
        // A note that grows long while loading gets its first window.
        if (
          !window &&
          !(meta && "window" in meta) &&
          tr.docChanged &&
          options.isLong() &&
          state.doc.content.size >= 80_000 &&
          !prev.forceNear.size
        )
          window = prev.dropped ? null : INITIAL_WINDOW;
        if (window) window = [Math.min(window[0], count), Math.min(Math.max(window[1], window[0]), count)];
        const head = headIndex(state);
        const s = {
          window,
          dropped: meta && "window" in meta ? meta.window === null : prev.dropped,
          island: window && !inRange(head, window) ? head : null,
          forceFar: meta?.forceFar
            ? new Set(meta.forceFar)
            : tr.docChanged && prev.forceFar.size
              ? new Set<number>()
              : prev.forceFar,
          forceNear: meta?.forceNear
            ? new Set(meta.forceNear)
            : tr.docChanged && prev.forceNear.size
              ? new Set<number>()
              : prev.forceNear,
        };
        const same =
          s.island === prev.island &&
          s.window?.[0] === prev.window?.[0] &&
          s.window?.[1] === prev.window?.[1] &&
          s.forceFar === prev.forceFar &&
          s.forceNear === prev.forceNear;
        // Typing maps the decorations along instead of rebuilding one per block.
        if (same && (!tr.docChanged || tr.before.childCount === state.doc.childCount))
          return { ...s, decorations: tr.docChanged ? prev.decorations.map(tr.mapping, tr.doc) : prev.decorations };
        const redraw =
          (s.window === null && s.forceFar.size === 0) !== (prev.window === null && prev.forceFar.size === 0);
        return { ...s, decorations: decorate(state.doc, s, redraw) };
      },
    },
    props: {
      decorations: (state) => blockWindowKey.getState(state)?.decorations,
      nodeViews: views,
    },
    view(view) {
      return new WindowMover(view, options, ledger);
    },
  });
}

// Moves the window with the scroll position, one pass per frame.
class WindowMover {
  private frame = 0;
  private lastTop = 0;
  private cursor = 0;
  private sweepCursor = 0;
  private lastScrollAt = -Infinity;
  private quietTimer: ReturnType<typeof setTimeout> | null = null;
  private pane: HTMLElement | null = null;

  constructor(
    private view: EditorView,
    private readonly options: BlockWindowOptions,
    private readonly ledger: HeightLedger,
  ) {
    this.attach();
    this.schedule();
  }

  private attach(): void {
    const pane = this.options.pane(this.view);
    if (pane === this.pane) return;
    this.pane?.removeEventListener("scroll", this.onScroll);
    this.pane = pane;
    pane?.addEventListener("scroll", this.onScroll, { passive: true });
  }

  private onScroll = (): void => {
    this.lastScrollAt = performance.now();
    this.schedule();
  };

  // Runs one more pass once scrolling has been quiet long enough to sweep.
  private afterQuiet(): void {
    if (this.quietTimer) return;
    const wait = Math.max(0, KEEP_MS - (performance.now() - this.lastScrollAt)) + 1;
    this.quietTimer = setTimeout(() => {
      this.quietTimer = null;
      this.schedule();
    }, wait);
  }

  private drawn(i: number): boolean {
    const el = this.view.dom.children[i];
    return !!el && !el.classList.contains("lirn-block-placeholder");
  }

  // A note that is no longer long gets its placeholders drawn 32 at a time,
  // then the window goes.
  private unwindow(state: BlockWindowState): void {
    const doc = this.view.state.doc;
    const { blocks, cursor } = sweepBlocks(
      doc.childCount,
      this.sweepCursor,
      (i) => !this.drawn(i) && WRAPPED.has(doc.child(i).type.name),
    );
    this.sweepCursor = cursor;
    const anyLeft =
      blocks.length > 0 || [...this.view.dom.children].some((el) => el.classList.contains("lirn-block-placeholder"));
    const meta: BlockWindowMeta = anyLeft
      ? { forceNear: [...state.forceNear, ...blocks], forceFar: [] }
      : { window: null };
    this.view.dispatch(this.view.state.tr.setMeta(blockWindowKey, meta).setMeta("addToHistory", false));
    if (anyLeft) this.schedule();
  }

  // Drawn blocks left outside the window (forced near earlier) go back to
  // placeholders once scrolling is quiet.
  private sweep(state: BlockWindowState): void {
    const doc = this.view.state.doc;
    const window = state.window;
    if (!window) return;
    const { blocks, cursor } = sweepBlocks(
      doc.childCount,
      this.sweepCursor,
      (i) => !inRange(i, window) && i !== state.island && state.forceNear.has(i) && this.drawn(i),
    );
    this.sweepCursor = cursor;
    if (!blocks.length) return;
    for (const i of blocks)
      this.ledger.record(doc.child(i), (this.view.dom.children[i] as HTMLElement).getBoundingClientRect().height);
    const swept = new Set(blocks);
    const forceNear = [...state.forceNear].filter((i) => !swept.has(i));
    this.view.dispatch(this.view.state.tr.setMeta(blockWindowKey, { forceNear }).setMeta("addToHistory", false));
  }

  schedule = (): void => {
    if (this.frame || typeof requestAnimationFrame !== "function") return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.pass();
    });
  };

  update(): void {
    this.attach();
    this.schedule();
  }

  private blockAt(y: number, from: "top" | "bottom"): number {
    const kids = this.view.dom.children;
    let lo = 0;
    let hi = kids.length - 1;
    let found = from === "top" ? kids.length - 1 : 0;
    while (lo <= hi) {
      const mid = (lo + hi) >> 1;
      const r = kids[mid]!.getBoundingClientRect();
      if (from === "top" ? r.bottom >= y : r.top <= y) {
        if (from === "top") {
          found = mid;
          hi = mid - 1;
        } else {
          found = mid;
          lo = mid + 1;
        }
      } else if (from === "top") lo = mid + 1;
      else hi = mid - 1;
    }
    return found;
  }

  private pass(): void {
    const state = blockWindowKey.getState(this.view.state);
    const pane = this.pane;
    if (!state || !pane || this.view.composing) return;
    const count = this.view.state.doc.childCount;
    if (this.view.dom.children.length !== count) return;
    if (!this.options.isLong()) {
      if (state.window || state.forceFar.size) this.unwindow(state);
      return;
    }
    const rect = pane.getBoundingClientRect();
    const h = rect.height || 1;
    const down = pane.scrollTop >= this.lastTop;
    this.lastTop = pane.scrollTop;
    const top = rect.top - (down ? BEHIND : AHEAD) * h;
    const bottom = rect.bottom + (down ? AHEAD : BEHIND) * h;
    const old = state.window ?? INITIAL_WINDOW;
    const recentScroll = performance.now() - this.lastScrollAt < KEEP_MS;
    const target = keepTarget([this.blockAt(top, "top"), this.blockAt(bottom, "bottom") + 1], old, recentScroll);
    let next: BlockRange;
    if (old[1] <= target[0] || old[0] >= target[1]) {
      const visible = [this.blockAt(rect.top, "top"), this.blockAt(rect.bottom, "bottom") + 1];
      const hidden = Math.max(0, STEP - (visible[1]! - visible[0]!));
      const start = Math.max(target[0], visible[0]! - Math.floor(hidden / 4));
      next = [start, Math.min(count, start + STEP)];
    } else {
      let [s, e] = old;
      let budget = STEP;
      const grow = (cond: () => boolean, act: () => void) => {
        while (budget > 0 && cond()) {
          act();
          budget--;
        }
      };
      if (down) {
        grow(
          () => e < target[1],
          () => e++,
        );
        grow(
          () => s > target[0],
          () => s--,
        );
      } else {
        grow(
          () => s > target[0],
          () => s--,
        );
        grow(
          () => e < target[1],
          () => e++,
        );
      }
      // A few blocks of slack before the window gives up a block: a block at
      // the edge whose drawn and estimated heights differ moves the edge
      // itself, and would be drawn and dropped in turn.
      grow(
        () => s < target[0] - SHRINK_SLACK,
        () => s++,
      );
      grow(
        () => e > target[1] + SHRINK_SLACK,
        () => e--,
      );
      next = [s, e];
    }
    if (next[0] === old[0] && next[1] === old[1] && state.window) {
      if (recentScroll) this.afterQuiet();
      else this.sweep(state);
      return;
    }
    this.measure(old, next);
    const anchorIndex = this.blockAt(rect.top, "top");
    const anchor = this.view.dom.children[anchorIndex] as HTMLElement | undefined;
    const before = anchor?.getBoundingClientRect().top ?? 0;
    const atBottom = pane.scrollHeight - pane.scrollTop - pane.clientHeight <= 4;
    this.view.dispatch(this.view.state.tr.setMeta(blockWindowKey, { window: next }).setMeta("addToHistory", false));
    if (atBottom) pane.scrollTop = pane.scrollHeight;
    else {
      const after =
        (this.view.dom.children[anchorIndex] as HTMLElement | undefined)?.getBoundingClientRect().top ?? before;
      pane.scrollTop += after - before;
    }
    // The shift just made is not the reader's scroll: counted as one, it turns
    // the direction, and at the note's end the window then flips between its
    // two shapes, the text jumping under the pointer.
    this.lastTop = pane.scrollTop;
    if (next[0] !== target[0] || next[1] !== target[1]) this.schedule();
  }

  // Heights of blocks leaving the window, and of a few unmeasured ones in it.
  private measure(old: BlockRange, next: BlockRange): void {
    const doc = this.view.state.doc;
    const kids = this.view.dom.children;
    const record = (i: number) => {
      const el = kids[i] as HTMLElement | undefined;
      if (!el || el.classList.contains("lirn-block-placeholder") || i >= doc.childCount) return;
      this.ledger.record(doc.child(i), el.getBoundingClientRect().height);
    };
    for (let i = old[0]; i < old[1]; i++) if (i < next[0] || i >= next[1]) record(i);
    const size = next[1] - next[0];
    for (let n = 0; n < Math.min(SAMPLE_UNMEASURED, size); n++) {
      record(next[0] + ((this.cursor + n) % Math.max(1, size)));
    }
    this.cursor += SAMPLE_UNMEASURED;
  }

  destroy(): void {
    if (this.frame) cancelAnimationFrame(this.frame);
    if (this.quietTimer) clearTimeout(this.quietTimer);
    this.pane?.removeEventListener("scroll", this.onScroll);
  }
}
