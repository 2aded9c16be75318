// The formula pop-up over an inline formula of the long note: it opens with
// the formula's source and writes the committed text between its "$" marks.
import { EditorSelection, StateEffect, StateField } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import katex from "katex";
import { openMathEditor, type MathCommitSide } from "../../links/mathEditorStore";

// Line breaks with the spaces around them become one space.
export const committedFormula = (text: string) => text.replace(/[ \t]*(?:\r\n|\r|\n)[ \t]*/g, " ");

async function previewError(text: string): Promise<string | null> {
  try {
    katex.renderToString(text, { throwOnError: true, strict: false });
    return null;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

// What a commit writes for the formula at from..to (its marks included, or
// an empty range for a new one), and where the caret goes.
export function formulaCommit(
  source: string,
  from: number,
  text: string,
  side: MathCommitSide,
): { from: number; to: number; insert: string; caret: number } {
  const value = committedFormula(text).trim() === "" ? "" : committedFormula(text);
  const to = from + source.length;
  if (!value) return { from, to, insert: "", caret: from };
  const run = source ? /^\$+/.exec(source)![0] : "$";
  const insert = `${run}${value}${run}`;
  return { from, to, insert, caret: side === "before" ? from : from + insert.length };
}

class PendingMath extends WidgetType {
  eq() {
    return true;
  }
  toDOM() {
    const span = document.createElement("span");
    span.className = "ln-pending-math";
    span.textContent = "math";
    return span;
  }
}

const setPending = StateEffect.define<number | null>();

// Where a new formula is being written: a placeholder stands at the caret.
export const pendingMathField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(value, tr) {
    let next = value.map(tr.changes);
    for (const e of tr.effects)
      if (e.is(setPending))
        next =
          e.value === null
            ? Decoration.none
            : Decoration.set([Decoration.widget({ widget: new PendingMath(), side: 1 }).range(e.value)]);
    return next;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// The inline-math command: the pop-up on an empty placeholder at the caret.
export function openPendingInlineMath(view: EditorView): boolean {
  const at = view.state.selection.main.head;
  if (view.state.field(pendingMathField, false) !== undefined) view.dispatch({ effects: setPending.of(at) });
  openInlineMath(view, at, at, view.contentDOM.querySelector<HTMLElement>(".ln-pending-math"));
  return true;
}

// Opens the pop-up on the formula at from..to ("" source for a new one at `from`).
export function openInlineMath(view: EditorView, from: number, to: number, anchorEl?: HTMLElement | null): void {
  const source = view.state.sliceDoc(from, to);
  const run = /^\$+/.exec(source)?.[0].length ?? 0;
  const value = source ? source.slice(run, source.length - run) : "";
  const rect = anchorEl?.getBoundingClientRect() ?? view.coordsAtPos(from);
  openMathEditor({
    value,
    anchor: rect ? { left: rect.left, top: rect.top, bottom: rect.bottom } : null,
    preview: previewError,
    commit: (text, side) =>
      queueMicrotask(() => {
        if (!source && view.state.field(pendingMathField, false)?.size) view.dispatch({ effects: setPending.of(null) });
        // The formula changed meanwhile: nothing is written over it.
        if (view.state.sliceDoc(from, to) !== source) return;
        const c = formulaCommit(source, from, text, side);
        const same = c.insert === source;
        view.dispatch({
          changes: same ? undefined : { from: c.from, to: c.to, insert: c.insert },
          selection: EditorSelection.cursor(c.caret),
          userEvent: same ? "select" : "input",
        });
        if (side !== "away") view.focus();
      }),
  });
}
