import type { EditorState } from "@milkdown/kit/prose/state";
import { editorCommands, type CommandCategory, type EditorCommand } from "../commands";
import { inHeaderRow, isInTable } from "../tableOps";

export interface SlashQuery {
  // Position of the "/".
  from: number;
  query: string;
}

function textBeforeCaret(state: EditorState): string | null {
  const sel = state.selection;
  if (!sel.empty || !sel.$from.parent.isTextblock) return null;
  const $from = sel.$from;
  return $from.parent.textBetween(0, $from.parentOffset, undefined, "\uFFFC");
}

// "/" opens the menu at a word start: "/ta" and "x /ta" do, "a/" does not.
export function slashQueryAt(state: EditorState): SlashQuery | null {
  const before = textBeforeCaret(state);
  if (before == null) return null;
  const slash = before.lastIndexOf("/");
  if (slash < 0) return null;
  const lead = before.slice(0, slash);
  const query = before.slice(slash + 1);
  if (lead !== "" && !/\s$/.test(lead)) return null;
  if (/\s/.test(query)) return null;
  return { from: state.selection.from - (before.length - slash), query };
}

const BLOCK_MAKERS = new Set([
  "paragraph",
  "heading-1",
  "heading-2",
  "heading-3",
  "heading-4",
  "quote",
  "bullet-list",
  "ordered-list",
  "task-list",
  "code-block",
  "table",
  "horizontal-rule",
  "math",
  "mermaid",
  "svg",
]);
const HEADER_HIDDEN = new Set(["table-add-row-above", "table-delete-row"]);
const ORDER: CommandCategory[] = ["Text", "List", "Block", "Table", "Link"];
const TABLE_ORDER: CommandCategory[] = ["Table", "Text", "List", "Block", "Link"];

export interface SlashGroup {
  category: CommandCategory;
  commands: EditorCommand[];
}

export function slashGroups(query: string, where: { inTable: boolean; inHeaderRow: boolean }): SlashGroup[] {
  const q = query.toLowerCase();
  const shown = editorCommands.filter((c) => {
    if (c.requiresTable && !where.inTable) return false;
    if (where.inTable && BLOCK_MAKERS.has(c.id)) return false;
    if (where.inHeaderRow && HEADER_HIDDEN.has(c.id)) return false;
    return c.label.toLowerCase().includes(q) || c.aliases.some((a) => a.toLowerCase().includes(q));
  });
  return (where.inTable ? TABLE_ORDER : ORDER)
    .map((category) => ({ category, commands: shown.filter((c) => c.category === category) }))
    .filter((g) => g.commands.length > 0);
}

export function slashGroupsFor(state: EditorState, query: string): SlashGroup[] {
  return slashGroups(query, { inTable: isInTable(state), inHeaderRow: inHeaderRow(state) });
}
