// What the slash menu and the floating toolbar need from the long-note editor:
// the supported commands, the query text before the caret, and running them.
import { EditorSelection, type EditorState, type StateCommand } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { contentStart, quotePrefix } from "./lineShape";
import {
  insertCodeBlock,
  insertFigure,
  insertHorizontalRule,
  quoteBlock,
  setHeading,
  setParagraph,
  toggleQuote,
} from "./keys/blocks";
import { itemAt, makeTaskItem, setBulletItem, setOrderedItem, toggleBulletList, toggleOrderedList } from "./keys/lists";
import { toggleMark } from "./inline/marks";
import { lineUnits, type MarkKind } from "./inline/segments";
import { blockAt } from "./syntax";
import { insertTable, tableCommand, type TableCommandId } from "./tables/commands";
import { cellSelection, rectOf } from "./tables/cellSelection";
import { cellAt, tableAt } from "./tables/model";

export const LONG_NOTE_SLASH_IDS = [
  "paragraph",
  "heading-1",
  "heading-2",
  "heading-3",
  "heading-4",
  "bold",
  "italic",
  "strike",
  "inline-code",
  "bullet-list",
  "ordered-list",
  "task-list",
  "quote",
  "code-block",
  "horizontal-rule",
  "table",
  "math",
  "mermaid",
  "svg",
  "inline-math",
  "link",
  "wikilink",
  "image",
  "properties",
] as const;

/** The block's text from its content start to the caret, for the menu's query. */
export function slashTextBefore(state: EditorState): string {
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  const leaf = blockAt(state, head).leaf;
  const first = leaf ? state.doc.lineAt(leaf.from) : line;
  const from = first.from + contentStart(first.text);
  return state.sliceDoc(Math.min(from, head), head);
}

/** Deletes from the last "/" before the caret to the caret. */
export const removeSlashText: StateCommand = ({ state, dispatch }) => {
  const head = state.selection.main.head;
  const line = state.doc.lineAt(head);
  const slash = state.sliceDoc(line.from, head).lastIndexOf("/");
  if (slash < 0) return false;
  dispatch(
    state.update({
      changes: { from: line.from + slash, to: head },
      selection: EditorSelection.cursor(line.from + slash),
      userEvent: "delete",
    }),
  );
  return true;
};

const MARKS: Record<string, MarkKind> = { bold: "bold", italic: "italic", strike: "strike", "inline-code": "code" };

const COMMANDS: Record<string, StateCommand> = {
  paragraph: setParagraph,
  "heading-1": setHeading(1),
  "heading-2": setHeading(2),
  "heading-3": setHeading(3),
  "heading-4": setHeading(4),
  "bullet-list": setBulletItem,
  "ordered-list": setOrderedItem,
  "task-list": makeTaskItem,
  quote: quoteBlock,
  "code-block": insertCodeBlock,
  "horizontal-rule": insertHorizontalRule,
  math: insertFigure("math"),
  mermaid: insertFigure("mermaid"),
  svg: insertFigure("svg"),
  table: ({ state, dispatch }) => (dispatch(state.update(insertTable(state))), true),
};

/**
 * Runs a slash-menu command after the slash text was removed. Commands that
 * belong to pop-ups (link, wikilink, image, properties, inline-math) return false
 * so the host opens its pop-up.
 */
export function runSlashCommand(view: EditorView, id: string): boolean {
  const mark = MARKS[id];
  if (mark) return toggleMark(mark)(view);
  if (id.startsWith("table-")) return runTableCommand(view, id as TableCommandId);
  const cmd = COMMANDS[id];
  return cmd ? cmd(view) : false;
}

function runTableCommand(view: EditorView, id: TableCommandId): boolean {
  const state = view.state;
  const sel = state.field(cellSelection, false);
  const model = tableAt(state, sel ? sel.tableFrom : state.selection.main.head);
  if (!model) return false;
  const at = cellAt(model, state.selection.main.head) ?? { row: 0, col: 0 };
  const rect = sel
    ? rectOf(sel, model.rows.length, model.columns)
    : { top: at.row, left: at.col, bottom: at.row, right: at.col };
  const spec = tableCommand(state, model, id, rect);
  if (spec) view.dispatch(spec);
  return true;
}

export type ToolbarAction = "bold" | "italic" | "strike" | "inline-code" | "quote" | "bullet-list" | "ordered-list";

/** Runs a floating-toolbar action over (from, to); link is the link editor's. */
export function runToolbarAction(view: EditorView, action: ToolbarAction, from: number, to: number): boolean {
  view.dispatch({ selection: EditorSelection.single(from, to) });
  if (MARKS[action]) return toggleMark(MARKS[action]!)(view);
  if (action === "quote") return toggleQuote(view);
  return action === "bullet-list" ? toggleBulletList(view) : toggleOrderedList(view);
}

/** The toolbar's active states for the current selection. */
export function activeToolbarMarks(state: EditorState): Set<string> {
  const out = new Set<string>();
  const { from, to } = state.selection.main;
  const lu = lineUnits(state, from);
  const inside = lu.units.filter((u) => u.from < Math.max(to, from + 1) && u.to > from && !/^\s$/.test(u.text));
  const names: Record<MarkKind, string> = { bold: "bold", italic: "italic", strike: "strike", code: "inline-code" };
  if (inside.length)
    for (const k of Object.keys(names) as MarkKind[]) if (inside.every((u) => u.marks.includes(k))) out.add(names[k]);
  if (inside.some((u) => u.atom && /^\[/.test(u.text))) out.add("link");
  if (quotePrefix(state.doc.lineAt(from).text)) out.add("quote");
  const item = itemAt(state, from);
  if (item) out.add(item.shape.number !== null ? "ordered-list" : "bullet-list");
  return out;
}
