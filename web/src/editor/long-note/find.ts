// Find over the long note's shown text: hits never land in hidden syntax.
// Shown texts are built lazily from the caret's piece, under a time budget.
import { EditorSelection, StateEffect, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { findInText } from "../interactions/find/findPlugin";
import { setMatchInfo, type FindController, type MatchInfo } from "../../stores/findBar";
import { clearTableFinds, paintTableFinds } from "./editing/tables/findPaint";
import { pieceAt, pieceIndexField } from "./pieces";
import { buildShownText, shownToDoc } from "./shownText";

const FIRST_BUDGET_MS = 30;
const STEP_BUDGET_MS = 10;
const AFTER_EDIT_PIECES = 4;

const matchDeco = Decoration.mark({ class: "lirn-find-match" });
const currentDeco = Decoration.mark({ class: "lirn-find-match lirn-find-match--current" });
const redraw = StateEffect.define<null>();

interface Hit {
  from: number;
  to: number;
}

export class LongNoteFind implements FindController {
  query: { text: string; caseSensitive: boolean } | null = null;
  hits: Hit[] = [];
  current = -1;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private selectOnDone = false;
  view: EditorView | null = null;
  paintedTables = false;

  private info(): MatchInfo {
    return { currentIndex: this.current, total: this.hits.length };
  }

  private cancel() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  // Builds missing shown texts from the caret's piece outwards; true when all are built.
  private fill(budgetMs: number, maxPieces = Infinity): boolean {
    const view = this.view;
    if (!view) return true;
    const state = view.state;
    const index = state.field(pieceIndexField);
    const total = index.starts.length;
    const start = pieceAt(index, state.selection.main.head);
    const until = performance.now() + budgetMs;
    let built = 0;
    for (let k = 0; k < total; k++) {
      const i = (start + k) % total;
      if (index.shown[i]) continue;
      if (built >= maxPieces || performance.now() > until) return false;
      buildShownText(state, i);
      built++;
    }
    return true;
  }

  private recount() {
    const view = this.view;
    if (!view || !this.query) return;
    const state = view.state;
    const index = state.field(pieceIndexField);
    const hits: Hit[] = [];
    for (let i = 0; i < index.starts.length; i++) {
      const shown = index.shown[i] ?? buildShownText(state, i);
      for (const [s, e] of findInText(shown.text, this.query)) {
        const range = shownToDoc(shown, s, e, index.starts[i]!);
        if (range && range.to > range.from) hits.push(range);
      }
    }
    this.hits = hits;
    const sel = state.selection.main;
    const same = hits.findIndex((h) => h.from === sel.from && h.to === sel.to);
    if (same >= 0) this.current = same;
    else if (this.current >= hits.length) this.current = hits.length - 1;
  }

  private select(i: number) {
    const view = this.view;
    const hit = this.hits[i];
    if (!view || !hit) return;
    this.current = i;
    view.dispatch({
      selection: EditorSelection.range(hit.from, hit.to),
      effects: [EditorView.scrollIntoView(hit.from, { y: "center" }), redraw.of(null)],
    });
  }

  private finish() {
    this.recount();
    if (this.selectOnDone && this.view) {
      this.selectOnDone = false;
      const head = this.view.state.selection.main.from;
      const first = this.hits.findIndex((h) => h.from >= head);
      if (this.hits.length) this.select(first >= 0 ? first : 0);
    }
    this.view?.dispatch({ effects: redraw.of(null) });
  }

  private continueInSteps() {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      if (!this.query) return;
      if (this.fill(STEP_BUDGET_MS)) {
        this.finish();
        setMatchInfo(this.info());
      } else this.continueInSteps();
    }, 0);
  }

  update(text: string, caseSensitive: boolean): MatchInfo | null {
    this.cancel();
    if (!text || text.includes("\n")) {
      this.query = text ? { text, caseSensitive } : null;
      this.hits = [];
      this.current = -1;
      this.view?.dispatch({ effects: redraw.of(null) });
      return { currentIndex: -1, total: 0 };
    }
    this.query = { text, caseSensitive };
    this.current = -1;
    this.selectOnDone = true;
    if (this.fill(FIRST_BUDGET_MS)) {
      this.finish();
      return this.info();
    }
    this.continueInSteps();
    return null;
  }

  step(direction: 1 | -1): MatchInfo | null {
    if (!this.hits.length) return this.info();
    const head = this.view?.state.selection.main.from ?? 0;
    let next: number;
    if (this.current >= 0) next = (this.current + direction + this.hits.length) % this.hits.length;
    else {
      const after = this.hits.findIndex((h) => h.from >= head);
      next = direction === 1 ? (after >= 0 ? after : 0) : after > 0 ? after - 1 : this.hits.length - 1;
    }
    this.select(next);
    return this.info();
  }

  clear(refocus: boolean): void {
    this.cancel();
    this.query = null;
    this.hits = [];
    this.current = -1;
    this.view?.dispatch({ effects: redraw.of(null) });
    if (refocus) this.view?.focus();
  }

  // After an edit: a few pieces near the caret at once, the rest in steps.
  afterEdit() {
    if (!this.query) return;
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      if (!this.query) return;
      const done = this.fill(Infinity, AFTER_EDIT_PIECES);
      if (done) {
        this.finish();
        setMatchInfo(this.info());
      } else this.continueInSteps();
    }, 0);
  }

  // The hits in [from, to), found by binary search.
  hitsBetween(from: number, to: number): Hit[] {
    let lo = 0;
    let hi = this.hits.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.hits[mid]!.to <= from) lo = mid + 1;
      else hi = mid;
    }
    const out: Hit[] = [];
    for (let i = lo; i < this.hits.length && this.hits[i]!.from < to; i++) out.push(this.hits[i]!);
    return out;
  }
}

export function findExtension(find: LongNoteFind): Extension {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet = Decoration.none;
      constructor(view: EditorView) {
        find.view = view;
      }
      update(u: ViewUpdate) {
        if (u.docChanged) {
          // Hits shift with the text until they are recounted.
          find.hits = find.hits
            .map((h) => ({ from: u.changes.mapPos(h.from, 1), to: u.changes.mapPos(h.to, -1) }))
            .filter((h) => h.to > h.from);
          find.afterEdit();
        }
        if (u.docChanged || u.viewportChanged || u.transactions.some((tr) => tr.effects.some((e) => e.is(redraw)))) {
          const ranges = [];
          const current = find.hits[find.current];
          for (const vr of u.view.visibleRanges)
            for (const h of find.hitsBetween(vr.from, vr.to))
              ranges.push((h === current ? currentDeco : matchDeco).range(h.from, h.to));
          this.decorations = Decoration.set(ranges, true);
          // Tables are drawn as widgets: their hits are painted once the DOM is drawn.
          if (find.query || find.paintedTables) {
            find.paintedTables = !!find.query;
            u.view.requestMeasure({ read: (v) => paintTableFinds(v, find.query, find.hits, find.hits[find.current]) });
          }
        }
      }
      destroy() {
        if (find.paintedTables) clearTableFinds();
        find.clear(false);
        find.view = null;
      }
    },
    { decorations: (p) => p.decorations },
  );
}
