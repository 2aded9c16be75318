// Typed text and compositions in the long note.
import { EditorView } from "@codemirror/view";
import { typeWithMarks } from "./inline/marks";
import { typingRule } from "./inline/typingRules";

/** Typed text goes through the typing rules, then the mark engine, else the default insertion. */
export const typingInput = EditorView.inputHandler.of((view, from, to, text) => {
  if (view.composing || view.state.selection.ranges.length !== 1) return false;
  const spec = typingRule(view.state, from, to, text) ?? (from === to ? typeWithMarks(view.state, from, text) : null);
  if (!spec) return false;
  view.dispatch(view.state.update(spec, { scrollIntoView: true }));
  return true;
});

/** A composition started over a selection first clears it, as Delete would. */
export const composeClear = EditorView.domEventHandlers({
  compositionstart(_e, view) {
    const sel = view.state.selection;
    if (sel.ranges.length !== 1 || sel.main.empty) return false;
    view.dispatch({
      changes: { from: sel.main.from, to: sel.main.to },
      selection: { anchor: sel.main.from },
      userEvent: "input.compose.clear",
    });
    return false;
  },
});
