// The slash menu of the long note: "/" at a word start opens the shared menu's
// commands that the long note supports, filtered by the text typed after it.
import { Prec, type EditorState, type Extension } from "@codemirror/state";
import { EditorView, keymap, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { create } from "zustand";
import { openPendingInlineMath } from "../../blocks/inlineMath";
import { usePropertiesStore } from "../../properties/propertiesStore";
import { slashGroups, type SlashGroup } from "../../../interactions/slash/slashQuery";
import { flatCommands } from "../../../interactions/slash/slashStore";
import { LONG_NOTE_SLASH_IDS, runSlashCommand, slashTextBefore } from "../hosts";
import { cellSelection } from "../tables/cellSelection";
import { tableAt } from "../tables/model";

// Commands whose pop-ups the long note does not host yet stay out of its menu.
const POPUP_ONLY = new Set(["link", "wikilink", "image"]);
const OFFERED = new Set<string>(LONG_NOTE_SLASH_IDS.filter((id) => !POPUP_ONLY.has(id)));

export interface LongNoteSlashState {
  open: boolean;
  view: EditorView | null;
  filePath: string;
  // Position of the "/".
  from: number;
  query: string;
  groups: SlashGroup[];
  focused: number;
  // Closed by Escape: stays closed until the next typed text.
  suppressed: boolean;
}

const CLOSED = { open: false, view: null, filePath: "", from: 0, query: "", groups: [], focused: 0 };

export const useLongNoteSlash = create<LongNoteSlashState>()(() => ({ ...CLOSED, suppressed: false }));

export const slashItems = flatCommands;

/** The "/" and query before an empty caret, when the "/" starts a word. */
export function slashQueryOf(state: EditorState): { from: number; query: string } | null {
  const sel = state.selection.main;
  if (!sel.empty || state.selection.ranges.length !== 1) return null;
  const before = slashTextBefore(state);
  const slash = before.lastIndexOf("/");
  if (slash < 0) return null;
  const lead = before.slice(0, slash);
  const query = before.slice(slash + 1);
  if ((lead !== "" && !/\s$/.test(lead)) || /\s/.test(query)) return null;
  return { from: sel.head - (before.length - slash), query };
}

/** The menu's groups for a query at the caret of `state`. */
export function longNoteSlashGroups(state: EditorState, query: string): SlashGroup[] {
  const inTable = state.field(cellSelection, false) != null || tableAt(state, state.selection.main.head) !== null;
  return slashGroups(query, { inTable, inHeaderRow: false })
    .map((g) => ({ ...g, commands: g.commands.filter((c) => OFFERED.has(c.id) || c.id.startsWith("table-")) }))
    .filter((g) => g.commands.length > 0);
}

export function closeLongNoteSlash(suppress: boolean): void {
  useLongNoteSlash.setState((s) => ({ ...CLOSED, suppressed: suppress || s.suppressed }));
}

function refresh(view: EditorView, filePath: string, typed: boolean): void {
  const s = useLongNoteSlash.getState();
  if (typed && s.suppressed) useLongNoteSlash.setState({ suppressed: false });
  const q = useLongNoteSlash.getState().suppressed ? null : slashQueryOf(view.state);
  if (!q) {
    if (s.open && s.view === view) closeLongNoteSlash(false);
    return;
  }
  if (!s.open && !typed) return;
  const groups = longNoteSlashGroups(view.state, q.query);
  const focused = s.open && s.view === view && s.query === q.query ? s.focused : 0;
  useLongNoteSlash.setState({ open: true, view, filePath, from: q.from, query: q.query, groups, focused });
}

/** Removes "/query" and runs the command. */
export function runLongNoteSlash(view: EditorView, id: string): void {
  const s = useLongNoteSlash.getState();
  const filePath = s.filePath;
  const head = view.state.selection.main.head;
  closeLongNoteSlash(false);
  if (s.from < head && view.state.sliceDoc(s.from, s.from + 1) === "/")
    view.dispatch({ changes: { from: s.from, to: head }, selection: { anchor: s.from }, userEvent: "delete" });
  if (id === "properties") {
    usePropertiesStore.getState().startAdding(filePath);
    return;
  }
  if (id === "inline-math") {
    openPendingInlineMath(view);
    return;
  }
  runSlashCommand(view, id);
  view.focus();
}

function menuKey(run: (view: EditorView, items: number, s: LongNoteSlashState) => boolean) {
  return (view: EditorView) => {
    const s = useLongNoteSlash.getState();
    if (!s.open || s.view !== view) return false;
    return run(view, slashItems(s.groups).length, s);
  };
}

const move = (d: number) =>
  menuKey((_v, n, s) => {
    useLongNoteSlash.setState({ focused: Math.max(0, Math.min(s.focused + d, n - 1)) });
    return true;
  });

export function longNoteSlashMenu(filePath: string): Extension {
  return [
    Prec.highest(
      keymap.of([
        { key: "ArrowDown", run: move(1) },
        { key: "ArrowUp", run: move(-1) },
        {
          key: "Enter",
          run: menuKey((view, _n, s) => {
            const item = slashItems(s.groups)[s.focused];
            if (!item) return false;
            runLongNoteSlash(view, item.id);
            return true;
          }),
        },
        {
          key: "Escape",
          run: menuKey(() => {
            closeLongNoteSlash(true);
            return true;
          }),
        },
      ]),
    ),
    ViewPlugin.define((view) => ({
      update(u: ViewUpdate) {
        if (!u.docChanged && !u.selectionSet) return;
        const typed = u.transactions.some((tr) => tr.isUserEvent("input.type") || tr.isUserEvent("delete"));
        refresh(view, filePath, typed);
      },
      destroy() {
        if (useLongNoteSlash.getState().view === view) closeLongNoteSlash(false);
      },
    })),
    EditorView.domEventHandlers({
      blur(_e, view) {
        // A click on the menu keeps the focus (its mouse down is prevented).
        if (useLongNoteSlash.getState().view === view) closeLongNoteSlash(false);
        return false;
      },
    }),
  ];
}
