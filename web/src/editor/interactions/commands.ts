import { lift, setBlockType, toggleMark, wrapIn } from "@milkdown/kit/prose/commands";
import type { Attrs, MarkType, Node as PMNode, NodeType } from "@milkdown/kit/prose/model";
import { liftListItem, wrapInList } from "@milkdown/kit/prose/schema-list";
import { NodeSelection, Selection, TextSelection, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import {
  addColumnAfter,
  addColumnBefore,
  deleteColumn,
  deleteRow,
  deleteTable,
  isInTable,
} from "@milkdown/kit/prose/tables";
import type { EditorView } from "@milkdown/kit/prose/view";
import { chordAt } from "../../shared/commandKeys";
import { displayKeysText } from "../../shared/keys";
import { interactionHooks } from "./hooks";
import { linkEditorSeed, linkRangeAt } from "./linkEditing";
import { useLinkEditorStore, useWikilinkPickerStore } from "./popupStores";
import { popupTargetFor } from "./popupTarget";
import { addBodyRow, createTableNode, setColumnAlignment } from "./tableOps";

export type CommandCategory = "Text" | "List" | "Block" | "Table" | "Link";

export interface EditorCommand {
  id: string;
  label: string;
  category: CommandCategory;
  aliases: string[];
  // In ⌘ notation, shown through the key display rule.
  shortcut?: string[];
  requiresTable?: boolean;
  run(view: EditorView, filePath: string, workspacePath: string): void;
}

type Cmd = (state: EditorState, dispatch?: (tr: Transaction) => void, view?: EditorView) => boolean;

const exec = (view: EditorView, cmd: Cmd) => cmd(view.state, view.dispatch, view);
const node = (state: EditorState, name: string): NodeType | undefined => state.schema.nodes[name];
const mark = (state: EditorState, name: string): MarkType | undefined => state.schema.marks[name];

function coordsOf(view: EditorView, pos: number) {
  try {
    const c = view.coordsAtPos(pos);
    return { left: c.left, top: c.top, bottom: c.bottom };
  } catch {
    return null;
  }
}

function setBlock(view: EditorView, name: string, attrs?: Attrs) {
  const type = node(view.state, name);
  if (type) exec(view, setBlockType(type, attrs));
}

function toggleQuote(view: EditorView) {
  const quote = node(view.state, "blockquote");
  if (!quote) return;
  const { $from } = view.state.selection;
  for (let d = $from.depth; d > 0; d--) {
    if ($from.node(d).type === quote) {
      exec(view, lift);
      return;
    }
  }
  exec(view, wrapIn(quote));
}

const LIST_NAMES = new Set(["bullet_list", "ordered_list"]);

function listItemAttrs(item: PMNode, ordered: boolean, index: number, start: number): Attrs {
  return { ...item.attrs, listType: ordered ? "ordered" : "bullet", label: ordered ? `${start + index}.` : "•" };
}

// The nearest enclosing list decides: same type lifts the item out, the
// other type is converted in place; outside a list the selection is wrapped.
function toggleList(view: EditorView, name: "bullet_list" | "ordered_list"): boolean {
  const state = view.state;
  const target = node(state, name);
  const item = node(state, "list_item");
  if (!target || !item) return false;
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d--) {
    const n = $from.node(d);
    if (!LIST_NAMES.has(n.type.name)) continue;
    if (n.type === target) return exec(view, liftListItem(item));
    const pos = $from.before(d);
    const ordered = name === "ordered_list";
    const order = ordered ? Number(n.attrs.order ?? 1) || 1 : undefined;
    const attrs: Attrs = ordered ? { ...pickAttrs(target, n.attrs), order } : pickAttrs(target, n.attrs);
    const tr = state.tr.setNodeMarkup(pos, target, attrs);
    let childPos = pos + 1;
    n.forEach((child, _off, i) => {
      if (child.type === item) tr.setNodeMarkup(childPos, null, listItemAttrs(child, ordered, i, order ?? 1));
      childPos += child.nodeSize;
    });
    view.dispatch(tr);
    return true;
  }
  return exec(view, wrapInList(target, name === "ordered_list" ? { order: 1 } : null));
}

function pickAttrs(type: NodeType, attrs: Attrs): Attrs {
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(type.spec.attrs ?? {})) if (key in attrs) out[key] = attrs[key];
  return out;
}

function replaceWithBlock(view: EditorView, block: PMNode | null | undefined, caretOffset = 1) {
  if (!block) return;
  const { state } = view;
  const from = state.selection.from;
  const tr = state.tr.replaceSelectionWith(block);
  const start = tr.mapping.map(from, -1);
  const found = tr.doc.resolve(Math.min(start, tr.doc.content.size));
  const at = found.nodeAfter === block ? found.pos : blockStartAfter(tr, start, block);
  tr.setSelection(TextSelection.near(tr.doc.resolve(Math.min(at + caretOffset, tr.doc.content.size))));
  view.dispatch(tr.scrollIntoView());
}

function blockStartAfter(tr: Transaction, near: number, block: PMNode): number {
  let found = near;
  tr.doc.nodesBetween(Math.max(0, near - 2), Math.min(tr.doc.content.size, near + block.nodeSize + 2), (n, pos) => {
    if (n === block) {
      found = pos;
      return false;
    }
    return true;
  });
  return found;
}

function insertTaskList(view: EditorView) {
  const { state } = view;
  const list = node(state, "bullet_list");
  const item = node(state, "list_item");
  const para = node(state, "paragraph");
  if (!list || !item || !para) return;
  const attrs =
    "checked" in (item.spec.attrs ?? {})
      ? { checked: false, label: "•", listType: "bullet" }
      : { label: "•", listType: "bullet" };
  replaceWithBlock(view, list.create(null, item.create(attrs, para.create())), 2);
}

// An empty block becomes the divider; otherwise it goes after the block.
function insertHr(view: EditorView) {
  const { state } = view;
  const hr = node(state, "hr");
  const para = node(state, "paragraph");
  if (!hr || !para) return;
  const { $from } = state.selection;
  const block = $from.parent;
  const depth = $from.depth;
  const tr = state.tr;
  let at: number;
  if (block.isTextblock && block.content.size === 0 && depth > 0) {
    at = $from.before(depth);
    tr.replaceWith(at, $from.after(depth), [hr.create(), para.create()]);
  } else {
    at = depth > 0 ? $from.after(depth) : state.selection.to;
    tr.insert(at, [hr.create(), para.create()]);
  }
  tr.setSelection(TextSelection.create(tr.doc, at + 2));
  view.dispatch(tr.scrollIntoView());
}

function insertAtom(view: EditorView, name: string, inline: boolean) {
  const type = node(view.state, name);
  if (!type) return;
  const { state } = view;
  const created = type.createAndFill();
  if (!created) return;
  const from = state.selection.from;
  const tr = inline ? state.tr.replaceSelectionWith(created, false) : state.tr.replaceSelectionWith(created);
  let pos = -1;
  tr.doc.nodesBetween(
    Math.max(0, tr.mapping.map(from, -1) - 2),
    Math.min(tr.doc.content.size, tr.mapping.map(from, 1) + created.nodeSize + 2),
    (n, p) => {
      if (pos < 0 && n.type === type) pos = p;
      return pos < 0;
    },
  );
  try {
    if (pos >= 0) tr.setSelection(NodeSelection.create(tr.doc, pos));
  } catch {
    tr.setSelection(Selection.near(tr.doc.resolve(Math.max(0, pos))));
  }
  view.dispatch(tr.scrollIntoView());
}

function toggle(view: EditorView, name: string) {
  const type = mark(view.state, name);
  if (type) exec(view, toggleMark(type));
}

export function openLinkEditor(view: EditorView, filePath: string, workspacePath: string) {
  let { from, to } = view.state.selection;
  // Inside a link, the editor works on the whole link.
  const link = linkRangeAt(view.state, from);
  if (link && link.from <= from && to <= link.to) ({ from, to } = link);
  const seed = linkEditorSeed(view.state, from, to);
  useLinkEditorStore.getState().openEditor({
    target: popupTargetFor(view),
    from,
    to,
    initialHref: seed.href,
    initialLabel: seed.label.trim(),
    editingExisting: seed.existing,
    coords: coordsOf(view, to),
    filePath,
    workspacePath,
  });
}

function openWikilinkPicker(view: EditorView) {
  const { from, to } = view.state.selection;
  useWikilinkPickerStore.getState().openPicker({
    target: popupTargetFor(view),
    from,
    to,
    source: "slash",
    query: "",
    coords: coordsOf(view, from),
  });
}

function tableCmd(cmd: Cmd): EditorCommand["run"] {
  return (view) => {
    if (isInTable(view.state)) exec(view, cmd);
  };
}

function tableTr(make: (state: EditorState) => Transaction | null): EditorCommand["run"] {
  return (view) => {
    const tr = make(view.state);
    if (tr) view.dispatch(tr);
  };
}

const heading = (level: number, aliases: string[]): EditorCommand => ({
  id: `heading-${level}`,
  label: `Heading ${level}`,
  category: "Text",
  aliases,
  shortcut: chordAt("key:heading", level - 1),
  run: (view) => setBlock(view, "heading", { level }),
});

export const editorCommands: readonly EditorCommand[] = [
  {
    id: "paragraph",
    label: "Paragraph",
    category: "Text",
    aliases: ["text", "normal"],
    run: (v) => setBlock(v, "paragraph"),
  },
  heading(1, ["h1", "title"]),
  heading(2, ["h2", "subtitle"]),
  heading(3, ["h3"]),
  heading(4, ["h4"]),
  { id: "quote", label: "Block Quote", category: "Text", aliases: ["blockquote", "quote"], run: toggleQuote },
  {
    id: "bullet-list",
    label: "Bullet List",
    category: "List",
    aliases: ["ul", "bullet", "list"],
    shortcut: chordAt("key:bullet-list"),
    run: (v) => void toggleList(v, "bullet_list"),
  },
  {
    id: "ordered-list",
    label: "Numbered List",
    category: "List",
    aliases: ["ol", "numbered", "ordered"],
    shortcut: chordAt("key:ordered-list"),
    run: (v) => void toggleList(v, "ordered_list"),
  },
  {
    id: "task-list",
    label: "Task List",
    category: "List",
    aliases: ["todo", "checklist", "task"],
    run: insertTaskList,
  },
  {
    id: "code-block",
    label: "Code Block",
    category: "Block",
    aliases: ["code", "pre"],
    run: (v) => replaceWithBlock(v, node(v.state, "code_block")?.create()),
  },
  {
    id: "table",
    label: "Table",
    category: "Block",
    aliases: ["grid"],
    run: (v) => replaceWithBlock(v, createTableNode(v.state, 3), 3),
  },
  {
    id: "table-add-row-above",
    label: "Add Row Above",
    category: "Table",
    aliases: ["row above", "insert row", "row before"],
    requiresTable: true,
    run: tableTr((s) => addBodyRow(s, "above")),
  },
  {
    id: "table-add-row-below",
    label: "Add Row Below",
    category: "Table",
    aliases: ["row below", "insert row", "row after"],
    requiresTable: true,
    run: tableTr((s) => addBodyRow(s, "below")),
  },
  {
    id: "table-add-column-left",
    label: "Add Column Left",
    category: "Table",
    aliases: ["column left", "insert column", "column before"],
    requiresTable: true,
    run: tableCmd(addColumnBefore),
  },
  {
    id: "table-add-column-right",
    label: "Add Column Right",
    category: "Table",
    aliases: ["column right", "insert column", "column after"],
    requiresTable: true,
    run: tableCmd(addColumnAfter),
  },
  {
    id: "table-align-left",
    label: "Align Column Left",
    category: "Table",
    aliases: ["align left", "left"],
    requiresTable: true,
    run: tableTr((s) => setColumnAlignment(s, "left")),
  },
  {
    id: "table-align-center",
    label: "Align Column Center",
    category: "Table",
    aliases: ["align center", "center"],
    requiresTable: true,
    run: tableTr((s) => setColumnAlignment(s, "center")),
  },
  {
    id: "table-align-right",
    label: "Align Column Right",
    category: "Table",
    aliases: ["align right", "right"],
    requiresTable: true,
    run: tableTr((s) => setColumnAlignment(s, "right")),
  },
  {
    id: "table-delete-row",
    label: "Delete Row",
    category: "Table",
    aliases: ["remove row", "drop row"],
    requiresTable: true,
    run: tableCmd(deleteRow),
  },
  {
    id: "table-delete-column",
    label: "Delete Column",
    category: "Table",
    aliases: ["remove column", "drop column"],
    requiresTable: true,
    run: tableCmd(deleteColumn),
  },
  {
    id: "table-delete",
    label: "Delete Table",
    category: "Table",
    aliases: ["remove table", "drop table"],
    requiresTable: true,
    run: tableCmd(deleteTable),
  },
  { id: "horizontal-rule", label: "Divider", category: "Block", aliases: ["hr", "rule", "divider"], run: insertHr },
  {
    id: "math",
    label: "Math Block",
    category: "Block",
    aliases: ["equation", "latex", "tex", "formula"],
    run: (v) => insertAtom(v, "math_block", false),
  },
  {
    id: "inline-math",
    label: "Inline Math",
    category: "Text",
    aliases: ["inline equation", "inline formula", "inline latex", "dollar"],
    run: (v) => insertAtom(v, "math_inline", true),
  },
  {
    id: "mermaid",
    label: "Mermaid Diagram",
    category: "Block",
    aliases: ["diagram", "flowchart", "sequence", "graph", "gantt"],
    run: (v) => insertAtom(v, "mermaid_block", false),
  },
  {
    id: "svg",
    label: "SVG",
    category: "Block",
    aliases: ["vector", "logo", "graphic"],
    run: (v) => insertAtom(v, "svg_block", false),
  },
  {
    id: "properties",
    label: "Properties",
    category: "Block",
    aliases: ["frontmatter", "metadata", "yaml", "tags"],
    run: (_v, filePath) => interactionHooks.startAddingProperty?.(filePath),
  },
  {
    id: "image",
    label: "Image",
    category: "Block",
    aliases: ["picture", "media"],
    run: (v, filePath, workspacePath) =>
      void interactionHooks.openImageInsertion?.(v, v.state.selection.from, filePath, workspacePath),
  },
  {
    id: "link",
    label: "Markdown Link",
    category: "Link",
    aliases: ["url", "href"],
    // Ctrl+K over a selection opens the link editor (the window's keys).
    shortcut: chordAt("key:command-palette"),
    run: openLinkEditor,
  },
  { id: "wikilink", label: "Wikilink", category: "Link", aliases: ["wiki", "page"], run: openWikilinkPicker },
  {
    id: "bold",
    label: "Bold",
    category: "Text",
    aliases: ["strong"],
    shortcut: chordAt("action:bold"),
    run: (v) => toggle(v, "strong"),
  },
  {
    id: "italic",
    label: "Italic",
    category: "Text",
    aliases: ["emphasis"],
    shortcut: chordAt("action:italic"),
    run: (v) => toggle(v, "emphasis"),
  },
  {
    id: "strike",
    label: "Strikethrough",
    category: "Text",
    aliases: ["strike", "delete"],
    run: (v) => toggle(v, "strike_through"),
  },
  {
    id: "inline-code",
    label: "Inline Code",
    category: "Text",
    aliases: ["mono"],
    shortcut: chordAt("action:code"),
    run: (v) => toggle(v, "inlineCode"),
  },
];

const byId = new Map(editorCommands.map((c) => [c.id, c]));

export function runEditorCommand(id: string, view: EditorView, filePath = "", workspacePath = ""): boolean {
  const cmd = byId.get(id);
  if (!cmd) return false;
  if (cmd.requiresTable && !isInTable(view.state)) return false;
  cmd.run(view, filePath, workspacePath);
  return true;
}

// Shortcuts are in ⌘ notation: "Ctrl+Shift+8" here, "⌘+⇧+8" on a Mac.
export const shortcutLabel = (keys: string[] | undefined): string => (keys ? displayKeysText(keys) : "");
