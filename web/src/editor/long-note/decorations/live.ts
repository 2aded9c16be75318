// The live decorations as a view plugin over the visible ranges, with the
// caret rules that keep it out of hidden syntax.
import {
  EditorSelection,
  EditorState,
  Prec,
  RangeSet,
  StateEffect,
  type Extension,
  type Transaction,
} from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { buildDecorations, type Built } from "./build";
import { gapMove } from "./gapMove";
import { patchDecorations } from "./patch";

const rebuild = StateEffect.define<null>();
const atomicMark = Decoration.replace({});
const latest = new WeakMap<EditorState, Built>();

const isBlank = (text: string) => /^(?:[ \t]*>)*[ \t]*$/.test(text);

// The starts of blank lines holding the caret or either end of a single selection.
function caretLines(state: EditorState): Set<number> {
  const out = new Set<number>();
  const ranges =
    state.selection.ranges.length === 1
      ? [state.selection.main.head, state.selection.main.anchor]
      : state.selection.ranges.map((r) => r.head);
  for (const pos of ranges) {
    const line = state.doc.lineAt(pos);
    if (isBlank(line.text)) out.add(line.from);
  }
  return out;
}

// What decides a rebuild on a selection change: blank caret lines and the
// line of the caret when it may hold a wikilink.
function selectionKey(state: EditorState): string {
  const parts = [...caretLines(state)].join(",");
  const main = state.selection.main;
  const line = state.doc.lineAt(main.head);
  const wiki = line.text.includes("[[") ? `${main.from}-${main.to}` : "";
  return `${parts}|${wiki}`;
}

class LivePlugin {
  built: Built;
  decorations: DecorationSet;
  atomic: RangeSet<Decoration>;
  key: string;
  // The ranges the set was built for.
  ranges: readonly { from: number; to: number }[] = [];
  lastMove = { pos: -1, at: 0 };
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly onCompositionEnd = () => {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.view.dispatch({ effects: rebuild.of(null) });
    }, 40);
  };

  constructor(readonly view: EditorView) {
    this.key = selectionKey(view.state);
    this.built = this.build();
    this.decorations = this.built.decorations;
    this.atomic = this.atomicSet();
    view.contentDOM.addEventListener("compositionend", this.onCompositionEnd);
  }

  private build(u?: ViewUpdate): Built {
    const state = this.view.state;
    const ranges = this.view.visibleRanges.length ? this.view.visibleRanges : [this.view.viewport];
    const input = { state, ranges, caretLines: caretLines(state), selection: state.selection.ranges };
    const built =
      (u && u.transactions.length === 1 && patchDecorations(this.built, u.startState, this.ranges, u.changes, input)) ||
      buildDecorations(input);
    this.ranges = ranges;
    latest.set(state, built);
    return built;
  }

  private atomicSet(): RangeSet<Decoration> {
    return Decoration.set(
      this.built.atomic.filter(([a, b]) => b > a).map(([a, b]) => atomicMark.range(a, b)),
      true,
    );
  }

  update(u: ViewUpdate) {
    const key = selectionKey(u.state);
    const forced = u.transactions.some((tr) => tr.effects.some((e) => e.is(rebuild)));
    const selectionChanged = u.selectionSet && key !== this.key && !u.view.composing;
    if (u.docChanged || u.viewportChanged || selectionChanged || forced) {
      this.key = key;
      // Only a plain edit is patched: a new viewport, selection rule or forced rebuild builds anew.
      this.built = this.build(u.docChanged && !selectionChanged && !forced ? u : undefined);
      this.decorations = this.built.decorations;
      this.atomic = this.atomicSet();
    } else latest.set(u.state, this.built);
    if (u.selectionSet && !u.docChanged && !u.transactions.some((tr) => tr.annotation(gapMove))) this.leaveAtomic(u);
  }

  // A caret left strictly inside an atomic range moves to its edge in the
  // direction it was going, once per position within 200 ms.
  private leaveAtomic(u: ViewUpdate) {
    const sel = u.state.selection.main;
    if (!sel.empty || u.view.composing) return;
    const head = sel.head;
    const range = atomicAround(this.built, head);
    if (!range) return;
    const now = Date.now();
    if (this.lastMove.pos === head && now - this.lastMove.at < 200) return;
    this.lastMove = { pos: head, at: now };
    const forward = head >= u.startState.selection.main.head;
    const target = forward ? range[1] : range[0];
    queueMicrotask(() => {
      if (this.view.state.selection.main.head !== head) return;
      this.view.dispatch({ selection: EditorSelection.cursor(target, forward ? -1 : 1) });
    });
  }

  destroy() {
    if (this.timer) clearTimeout(this.timer);
    this.view.contentDOM.removeEventListener("compositionend", this.onCompositionEnd);
  }
}

// The atomic range strictly around a position, if any.
function atomicAround(built: Built, pos: number): [number, number] | null {
  let lo = 0;
  let hi = built.atomic.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    const r = built.atomic[mid]!;
    if (r[1] <= pos) lo = mid + 1;
    else if (r[0] >= pos) hi = mid - 1;
    else return r;
  }
  return null;
}

// The hidden run of the caret's line that holds `pos` (strictly), if any.
export function hiddenRunAt(state: EditorState, pos: number): [number, number] | null {
  const built = latest.get(state);
  if (!built) return null;
  const run = atomicAround(built, pos);
  if (!run) return null;
  const line = state.doc.lineAt(pos);
  return [Math.max(run[0], line.from), Math.min(run[1], line.to)];
}

const TYPED_MARKS = /^[*_~`]+$/;

// Moves a collapsed caret that lands inside hidden syntax to a visible edge.
const caretFilter = EditorState.transactionFilter.of((tr: Transaction) => {
  if (!tr.selection || tr.docChanged) return tr;
  if (tr.isUserEvent("input.type.compose") || tr.annotation(gapMove)) return tr;
  let typedOnlyMarks = true;
  tr.changes.iterChanges((_a, _b, _c, _d, text) => {
    if (!TYPED_MARKS.test(text.toString())) typedOnlyMarks = false;
  });
  if (!tr.changes.empty && typedOnlyMarks) return tr;
  const sel = tr.selection.main;
  if (!sel.empty || tr.selection.ranges.length > 1) return tr;
  const built = latest.get(tr.startState);
  if (!built) return tr;
  const run = atomicAround(built, sel.head);
  if (!run) return tr;
  const line = tr.startState.doc.lineAt(sel.head);
  if (run[0] >= line.to || run[1] <= line.from) return tr;
  let target: number;
  if (run[0] > line.from) target = run[0];
  else {
    target = Math.min(run[1], line.to);
    const escape = built.escapes.find((e) => e > run[0] && e <= run[1]);
    if (escape !== undefined) target = escape;
  }
  if (target === sel.head) return tr;
  return [tr, { selection: EditorSelection.cursor(target, target === run[0] ? -1 : 1), sequential: true }];
});

const livePlugin = ViewPlugin.fromClass(LivePlugin, { decorations: (p) => p.decorations });

export function liveDecorationsExtension(): Extension {
  return [
    livePlugin,
    EditorView.atomicRanges.of((view) => view.plugin(livePlugin)?.atomic ?? Decoration.none),
    Prec.highest(caretFilter),
  ];
}
