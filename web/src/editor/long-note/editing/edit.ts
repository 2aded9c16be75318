// Small helpers that turn a command's plan into one transaction.
import {
  EditorSelection,
  type ChangeSpec,
  type EditorState,
  type StateCommand,
  type TransactionSpec,
} from "@codemirror/state";

export interface Plan {
  /** Changes in the coordinates of the state the plan was made for. */
  changes: ChangeSpec;
  /** Caret (or anchor/head) in the coordinates of the new document. */
  anchor: number;
  head?: number;
  userEvent?: string;
  /** Follow-up changes computed on the edited document (renumbering and the like). */
  after?: (state: EditorState) => ChangeSpec[];
}

export function planSpec(state: EditorState, plan: Plan): TransactionSpec {
  let changes = state.changes(plan.changes);
  const len = changes.newLength;
  const clamp = (n: number) => Math.max(0, Math.min(len, n));
  let anchor = clamp(plan.anchor);
  let head = clamp(plan.head ?? plan.anchor);
  if (plan.after) {
    const mid = state.update({ changes, selection: EditorSelection.single(anchor, head) }).state;
    const more = mid.changes(plan.after(mid));
    changes = changes.compose(more);
    anchor = more.mapPos(anchor, 1);
    head = more.mapPos(head, 1);
  }
  return {
    changes,
    selection: EditorSelection.single(anchor, head),
    userEvent: plan.userEvent ?? "input",
    scrollIntoView: true,
  };
}

/** Makes a command from a planner that works on a single range and may decline. */
export function command(planner: (state: EditorState) => Plan | null | true): StateCommand {
  return ({ state, dispatch }) => {
    if (state.selection.ranges.length !== 1) return false;
    const plan = planner(state);
    if (plan === null) return false;
    if (plan === true) return true;
    dispatch(state.update(planSpec(state, plan)));
    return true;
  };
}

/**
 * Like `command`, but deletes a non-empty selection first and plans on the
 * state after the deletion; the whole edit is one transaction.
 */
export function commandAfterDelete(planner: (state: EditorState) => Plan | null | true): StateCommand {
  return ({ state, dispatch }) => {
    if (state.selection.ranges.length !== 1) return false;
    const main = state.selection.main;
    if (main.empty) return command(planner)({ state, dispatch });
    const cleared = state.update({ changes: { from: main.from, to: main.to }, selection: { anchor: main.from } });
    const plan = planner(cleared.state);
    if (plan === null || plan === true) {
      dispatch(state.update({ changes: cleared.changes, selection: cleared.selection, userEvent: "delete.selection" }));
      return true;
    }
    const second = cleared.state.update(planSpec(cleared.state, plan));
    dispatch(
      state.update({
        changes: cleared.changes.compose(second.changes),
        selection: second.selection,
        userEvent: plan.userEvent ?? "input",
        scrollIntoView: true,
      }),
    );
    return true;
  };
}

/** Position after applying `changes` to `pos`. */
