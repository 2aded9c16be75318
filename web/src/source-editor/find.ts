// Plain find over the source text: the hits are kept in the state and mapped
// through edits, so typing does not lose them.
import { EditorSelection, StateEffect, StateField, type Extension } from "@codemirror/state";
import { Decoration, EditorView, type DecorationSet } from "@codemirror/view";
import type { FindController, MatchInfo } from "../stores/findBar";

export interface FindState {
  starts: number[];
  length: number;
  current: number;
  query: string;
}

const empty: FindState = { starts: [], length: 0, current: -1, query: "" };
const setFind = StateEffect.define<FindState>();

function findHits(text: string, query: string, caseSensitive: boolean): number[] {
  if (!query) return [];
  const hay = caseSensitive ? text : text.toLowerCase();
  const needle = caseSensitive ? query : query.toLowerCase();
  // Lower-casing can change lengths: then compare position by position.
  const sameLength = hay.length === text.length && needle.length === query.length;
  const out: number[] = [];
  if (sameLength) {
    for (let i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + needle.length)) out.push(i);
    return out;
  }
  for (let i = 0; i + query.length <= text.length;) {
    if (text.slice(i, i + query.length).toLowerCase() === needle) {
      out.push(i);
      i += query.length;
    } else i++;
  }
  return out;
}

export const findField = StateField.define<FindState>({
  create: () => empty,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setFind)) return e.value;
    if (!tr.docChanged || value.starts.length === 0) return value;
    const q = value.query.toLowerCase();
    const starts: number[] = [];
    let current = -1;
    value.starts.forEach((s, k) => {
      const from = tr.changes.mapPos(s, 1);
      const to = tr.changes.mapPos(s + value.length, -1);
      if (to - from !== value.length || tr.state.doc.sliceString(from, to).toLowerCase() !== q) return;
      if (k === value.current) current = starts.length;
      starts.push(from);
    });
    return { ...value, starts, current };
  },
  provide: (f) =>
    EditorView.decorations.from(f, (s): DecorationSet => {
      if (s.starts.length === 0) return Decoration.none;
      const hit = Decoration.mark({ class: "lirn-find-match" });
      const cur = Decoration.mark({ class: "lirn-find-match lirn-find-match--current" });
      return Decoration.set(s.starts.map((p, k) => (k === s.current ? cur : hit).range(p, p + s.length)));
    }),
});

const info = (s: FindState): MatchInfo => ({ currentIndex: s.current, total: s.starts.length });

export function sourceFindController(view: EditorView): FindController {
  return {
    update(query, caseSensitive) {
      const starts = findHits(view.state.doc.toString(), query, caseSensitive);
      const head = view.state.selection.main.head;
      let current = starts.findIndex((p) => p + query.length > head);
      if (current < 0 && starts.length > 0) current = 0;
      const state: FindState = { starts, length: query.length, current, query };
      view.dispatch({ effects: setFind.of(state) });
      return info(state);
    },
    step(direction) {
      const s = view.state.field(findField);
      if (s.starts.length === 0) return info(s);
      const sel = view.state.selection.main;
      const onCurrent =
        s.current >= 0 && sel.from === s.starts[s.current] && sel.to === s.starts[s.current]! + s.length;
      let next: number;
      if (onCurrent) next = (s.current + direction + s.starts.length) % s.starts.length;
      else if (direction > 0) next = Math.max(0, s.current);
      else next = (Math.max(0, s.current) - 1 + s.starts.length) % s.starts.length;
      const from = s.starts[next]!;
      const state = { ...s, current: next };
      view.dispatch({
        selection: EditorSelection.range(from, from + s.length),
        effects: [setFind.of(state), EditorView.scrollIntoView(from, { y: "center" })],
      });
      return info(state);
    },
    clear(refocus) {
      view.dispatch({ effects: setFind.of(empty) });
      if (refocus) view.focus();
    },
  };
}

export const sourceFind = (): Extension => findField;
