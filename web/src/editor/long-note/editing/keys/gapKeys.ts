// The gap and object key layer, typing at a gap, and the gap caret's look.
import { EditorSelection, RangeSetBuilder, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, keymap, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { openBlockEditorAt } from "../../blocks/blockKeys";
import { layoutAnnotation } from "../../annotations";
import { openCell } from "../tables/cellEditor";
import { tableAt } from "../tables/model";
import {
  currentGap,
  deleteObject,
  gapAt,
  gapMove,
  objectOnLine,
  paragraphInGap,
  selectAcrossGap,
  selectedObject,
  stepFrom,
  type NoteObject,
} from "./gap";
import "./gap.css";

function openObject(view: EditorView, o: NoteObject, forward: boolean, vertical: boolean): boolean {
  if (o.kind === "table") {
    const m = tableAt(view.state, o.from);
    if (m && forward && openCell(view, m.from, 0, 0, vertical ? { edge: "top" } : "start")) return true;
    if (
      m &&
      !forward &&
      openCell(view, m.from, m.rows.length - 1, m.columns - 1, vertical ? { edge: "bottom" } : "end")
    )
      return true;
  } else if (o.kind === "figure" && openBlockEditorAt(view, o.from)) return true;
  view.dispatch({
    selection: EditorSelection.single(o.from, o.to),
    userEvent: "select",
    annotations: gapMove.of(true),
    scrollIntoView: true,
  });
  return true;
}

const arrow = (forward: boolean, vertical: boolean) => (view: EditorView) => {
  const state = view.state;
  const step = stepFrom(state, forward);
  if (!step) return false;
  if ("stay" in step) {
    // Below a final object there is no line yet: add one, outside the history.
    const gap = currentGap(state);
    if (forward && vertical && gap && gap.before && !gap.after) {
      view.dispatch({
        changes: { from: state.doc.length, insert: "\n" },
        selection: EditorSelection.cursor(state.doc.length + 1),
        annotations: layoutAnnotation.of(true),
        scrollIntoView: true,
      });
    } else if (!state.selection.main.empty && !currentGap(state)) {
      view.dispatch({
        selection: EditorSelection.cursor(forward ? state.selection.main.to : state.selection.main.from),
        userEvent: "select",
        annotations: gapMove.of(true),
      });
    }
    return true;
  }
  if ("open" in step) return openObject(view, step.open, step.forward, vertical);
  const selection =
    "select" in step ? EditorSelection.single(step.select.from, step.select.to) : EditorSelection.cursor(step.caret);
  view.dispatch({ selection, userEvent: "select", annotations: gapMove.of(true), scrollIntoView: true });
  return true;
};

const enterAtGap = (view: EditorView) => {
  const gap = currentGap(view.state);
  if (gap) {
    view.dispatch(paragraphInGap(view.state, gap, "", "input"));
    return true;
  }
  const o = selectedObject(view.state);
  if (!o || o.kind === "rule") return false;
  view.dispatch(paragraphInGap(view.state, { pos: o.to, before: o, after: null }, "", "input"));
  return true;
};

const erase = (forward: boolean) => (view: EditorView) => {
  const state = view.state;
  const o = selectedObject(state);
  // A selected rule has its own delete.
  if (o?.kind === "rule") return false;
  if (o) {
    view.dispatch(deleteObject(state, o, forward ? "delete.forward" : "delete.backward"));
    return true;
  }
  const spec = selectAcrossGap(state, forward);
  if (!spec) return false;
  if (spec !== true) view.dispatch(spec);
  return true;
};

/** Ctrl+End over a final rule goes to the gap after it, where typing starts a paragraph, not onto the rule. */
const endGap = (view: EditorView) => {
  const state = view.state;
  if (objectOnLine(state, state.doc.lines)?.kind !== "rule") return false;
  view.dispatch({
    selection: EditorSelection.cursor(state.doc.length),
    userEvent: "select",
    annotations: gapMove.of(true),
    scrollIntoView: true,
  });
  return true;
};

const gapKeymap = [
  { key: "Mod-End", run: endGap },
  { key: "ArrowUp", run: arrow(false, true) },
  { key: "ArrowDown", run: arrow(true, true) },
  { key: "ArrowLeft", run: arrow(false, false) },
  { key: "ArrowRight", run: arrow(true, false) },
  { key: "Enter", run: enterAtGap },
  { key: "Shift-Enter", run: enterAtGap },
  { key: "Backspace", run: erase(false) },
  { key: "Delete", run: erase(true) },
];

/** Text typed, pasted or composed at a gap first gets a paragraph of its own. */
const typeAtGap = EditorView.inputHandler.of((view, from, to, text) => {
  const gap = currentGap(view.state);
  if (!gap || from !== gap.pos || to !== gap.pos) return false;
  view.dispatch(paragraphInGap(view.state, gap, text.replace(/\r?\n/g, " "), "input.type"));
  return true;
});

const pasteAtGap = EditorView.domEventHandlers({
  // A gap has no text for the page's caret: beside a table or a figure the
  // browser would put a typed key into the line before it. The key is taken
  // before it reaches the page.
  beforeinput(event, view) {
    if (event.inputType !== "insertText" || !event.data || view.composing) return false;
    const gap = currentGap(view.state);
    if (!gap) return false;
    event.preventDefault();
    view.dispatch(paragraphInGap(view.state, gap, event.data.replace(/\r?\n/g, " "), "input.type"));
    return true;
  },
  paste(_event, view) {
    const gap = currentGap(view.state);
    if (gap) view.dispatch(paragraphInGap(view.state, gap, "", "input"));
    return false;
  },
  compositionstart(_event, view) {
    const gap = currentGap(view.state);
    if (gap) view.dispatch(paragraphInGap(view.state, gap, "", "input"));
    return false;
  },
});

// The gap is drawn on what follows it: a rule line gets a line class, a block
// widget its own; with nothing after, the block before shows it below itself.
const gapLook = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet = Decoration.none;
    constructor(readonly view: EditorView) {
      this.decorations = this.build();
      queueMicrotask(() => this.sync());
    }
    update(u: ViewUpdate) {
      if (u.selectionSet || u.docChanged || u.focusChanged || u.viewportChanged) {
        this.decorations = this.build();
        queueMicrotask(() => this.sync());
      }
    }
    gap() {
      return this.view.hasFocus ? currentGap(this.view.state) : null;
    }
    build(): DecorationSet {
      const gap = this.gap();
      const b = new RangeSetBuilder<Decoration>();
      if (gap?.after && (gap.after.kind === "rule" || gap.after.kind === "image")) {
        const cls = gap.before ? "ln-gap-caret" : "ln-gap-caret ln-gap-start";
        b.add(gap.after.from, gap.after.from, Decoration.line({ class: cls }));
      } else if ((gap?.before?.kind === "image" || gap?.before?.kind === "rule") && !gap.after) {
        b.add(gap.before.from, gap.before.from, Decoration.line({ class: "ln-caret-after" }));
      }
      return b.finish();
    }
    sync() {
      const view = this.view;
      const gap = this.gap();
      view.dom.classList.toggle("ln-gap-active", !!gap);
      for (const el of Array.from(view.contentDOM.querySelectorAll<HTMLElement>(".ln-block"))) {
        let from: number;
        try {
          from = view.posAtDOM(el);
        } catch {
          continue;
        }
        const before =
          !!gap?.after && (gap.after.kind === "table" || gap.after.kind === "figure") && gap.after.from === from;
        const after = !!gap?.before && !gap.after && gap.before.from === from;
        el.classList.toggle("ln-caret-before", before);
        el.classList.toggle("ln-caret-start", before && !gap?.before);
        el.classList.toggle("ln-caret-after", after);
      }
    }
  },
  { decorations: (p) => p.decorations },
);

/**
 * Where a press at `y` on the drawn line or block `el` puts a gap caret: only in the space above
 * what it draws (its gap), and only where a gap caret may stand.
 */
function gapAtPress(view: EditorView, el: HTMLElement, y: number): number | null {
  const gap = parseFloat(getComputedStyle(el).getPropertyValue("--gap")) || 0;
  if (y >= el.getBoundingClientRect().top + gap) return null;
  let pos: number;
  try {
    pos = view.posAtDOM(el);
  } catch {
    return null;
  }
  return gapAt(view.state, pos)?.pos ?? null;
}

// Runs before the widgets' own presses, so a press in the space above a table or a figure
// lands in the gap instead of opening it; presses on the objects themselves pass through.
const pressIntoGap = ViewPlugin.fromClass(
  class {
    constructor(readonly view: EditorView) {
      view.contentDOM.addEventListener("mousedown", this.press, true);
    }
    press = (e: MouseEvent) => {
      if (e.button !== 0 || e.shiftKey || e.ctrlKey || e.metaKey || e.altKey || e.detail > 1) return;
      const view = this.view;
      const el = (e.target as HTMLElement | null)?.closest?.<HTMLElement>(".cm-line, .ln-block");
      if (!el || el.parentElement !== view.contentDOM) return;
      const pos = gapAtPress(view, el, e.clientY);
      if (pos === null) return;
      e.preventDefault();
      e.stopPropagation();
      if (!view.hasFocus) view.focus();
      view.dispatch({
        selection: EditorSelection.cursor(pos),
        userEvent: "select.pointer",
        annotations: gapMove.of(true),
        scrollIntoView: true,
      });
    };
    destroy() {
      this.view.contentDOM.removeEventListener("mousedown", this.press, true);
    }
  },
);

export function gapCaret(): Extension {
  return [keymap.of(gapKeymap), typeAtGap, pasteAtGap, gapLook, pressIntoGap];
}
