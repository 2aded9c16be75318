import { keymap } from "@milkdown/kit/prose/keymap";
import type { Node as PMNode, ResolvedPos } from "@milkdown/kit/prose/model";
import { liftListItem, sinkListItem } from "@milkdown/kit/prose/schema-list";
import { Plugin, PluginKey, TextSelection, type Command, type EditorState } from "@milkdown/kit/prose/state";
import { GapCursor } from "@milkdown/kit/prose/gapcursor";
import type { EditorView } from "@milkdown/kit/prose/view";
import { editorKeys, type CommandId } from "../../shared/commandKeys";
import { runEditorCommand } from "./commands";
import { openFindBar } from "../../stores/findBar";
import { goToCell } from "./tableOps";

const byCommand =
  (id: string): Command =>
  (_state, _dispatch, view) =>
    view ? (runEditorCommand(id, view), true) : false;

// The chords are the registry's, so the palette and the slash menu show
// what is bound.
const FORMATTING_COMMANDS: [CommandId, string][] = [
  ["action:bold", "bold"],
  ["action:italic", "italic"],
  ["action:strikethrough", "strike"],
  ["action:code", "inline-code"],
  ["key:ordered-list", "ordered-list"],
  ["key:bullet-list", "bullet-list"],
];

// Ctrl with a digit switches tabs and Ctrl+K is the window's (link editor or
// palette), so neither is bound here; headings are Milkdown's Mod-Alt-1 to 6,
// the registry's heading chords.
export function formattingKeymap(): Plugin {
  const keys = FORMATTING_COMMANDS.flatMap(([id, command]) => editorKeys(id).map((key) => [key, byCommand(command)]));
  return keymap(Object.fromEntries(keys));
}

export function findKeymap(): Plugin {
  return keymap({
    "Mod-f": () => {
      openFindBar();
      return true;
    },
  });
}

type Context = "code" | "cell" | "item" | "quote" | null;

// The innermost structure around the caret that a key cares about.
function innermost($pos: ResolvedPos): { kind: Context; depth: number } {
  for (let d = $pos.depth; d > 0; d--) {
    const n = $pos.node(d);
    const role = n.type.spec.tableRole as string | undefined;
    if (n.type.spec.code) return { kind: "code", depth: d };
    if (role === "cell" || role === "header_cell") return { kind: "cell", depth: d };
    if (n.type.name === "list_item") return { kind: "item", depth: d };
    if (n.type.name === "blockquote") return { kind: "quote", depth: d };
  }
  return { kind: null, depth: 0 };
}

const MOD_ENTER_TARGETS = new Set(["table", "bullet_list", "ordered_list", "code_block", "blockquote"]);

const insertParagraphAfter: Command = (state, dispatch) => {
  const para = state.schema.nodes.paragraph;
  if (!para) return false;
  const { $from } = state.selection;
  let depth = Math.min(1, $from.depth);
  for (let d = $from.depth; d > 0; d--) {
    if (MOD_ENTER_TARGETS.has($from.node(d).type.name)) {
      depth = d;
      break;
    }
  }
  if (depth === 0) return false;
  const after = $from.after(depth);
  if (dispatch) {
    const tr = state.tr.insert(after, para.create());
    dispatch(tr.setSelection(TextSelection.create(tr.doc, after + 1)).scrollIntoView());
  }
  return true;
};

function lastItemEndsWithParagraph(list: PMNode): boolean {
  const item = list.lastChild;
  return item?.lastChild?.type.name === "paragraph";
}

const structuralBackspace: Command = (state, dispatch) => {
  const sel = state.selection;
  if (!sel.empty || !(sel instanceof TextSelection)) return false;
  const { $from } = sel;
  if (!$from.parent.isTextblock || $from.parentOffset !== 0) return false;
  const block = $from.parent;
  if (block.type.name === "heading") {
    const para = state.schema.nodes.paragraph;
    if (!para) return false;
    dispatch?.(state.tr.setBlockType($from.pos, $from.pos, para));
    return true;
  }
  const depth = $from.depth;
  if (block.type.name === "paragraph" && depth >= 1) {
    const container = $from.node(depth - 1);
    const index = $from.index(depth - 1);
    const before = index > 0 ? container.child(index - 1) : null;
    const next = index + 1 < container.childCount ? container.child(index + 1) : null;
    if (
      before &&
      next &&
      before.type === next.type &&
      (before.type.name === "bullet_list" || before.type.name === "ordered_list") &&
      (block.content.size === 0 || lastItemEndsWithParagraph(before))
    ) {
      if (dispatch) {
        const start = $from.before(depth);
        const tr = state.tr.delete(start, start + block.nodeSize);
        tr.join(start);
        let caret: number;
        if (lastItemEndsWithParagraph(before)) {
          caret = start - 3;
          if (block.content.size > 0) tr.insert(caret, block.content);
          tr.setSelection(TextSelection.create(tr.doc, caret));
        } else {
          tr.setSelection(TextSelection.near(tr.doc.resolve(start - 1), -1));
        }
        dispatch(tr.scrollIntoView());
      }
      return true;
    }
  }
  if (depth >= 2 && $from.node(depth - 1).type.name === "list_item") {
    if ($from.index(depth - 1) !== 0) return false;
    const item = state.schema.nodes.list_item;
    return item ? liftListItem(item)(state, dispatch) : false;
  }
  return false;
};

const structuralEnter: Command = (state, dispatch) => {
  const sel = state.selection;
  if (sel instanceof GapCursor) {
    const para = state.schema.nodes.paragraph;
    if (!para) return false;
    if (dispatch) {
      const tr = state.tr.insert(sel.from, para.create());
      dispatch(tr.setSelection(TextSelection.create(tr.doc, sel.from + 1)).scrollIntoView());
    }
    return true;
  }
  if (innermost(sel.$from).kind === "cell") return goToCell(state, 1, dispatch);
  return false;
};

function lineBreakNode(state: EditorState): PMNode | null {
  const hb = state.schema.nodes.hardbreak;
  if (!hb) return null;
  return "isInline" in (hb.spec.attrs ?? {}) ? hb.create({ isInline: true }) : hb.create();
}

const structuralShiftEnter: Command = (state, dispatch) => {
  const { $from, empty } = state.selection;
  const { kind, depth } = innermost($from);
  if (kind === "code") {
    dispatch?.(state.tr.insertText("\n").scrollIntoView());
    return true;
  }
  if (kind === "cell") {
    const nodes = state.schema.nodes;
    const cellBreak = nodes.cellBreak ?? nodes.cell_break;
    const n = cellBreak ? cellBreak.create() : lineBreakNode(state);
    if (n) dispatch?.(state.tr.replaceSelectionWith(n, true).scrollIntoView());
    return true;
  }
  if ((kind === "item" || kind === "quote") && $from.parent.isTextblock && depth > 0) {
    const para = state.schema.nodes.paragraph;
    if (!para) return false;
    if (dispatch) {
      const after = $from.after($from.depth);
      const tr = state.tr.insert(after, para.create());
      dispatch(tr.setSelection(TextSelection.create(tr.doc, after + 1)).scrollIntoView());
    }
    return true;
  }
  const parent = $from.parent;
  if (empty && parent.lastChild?.type.name === "hardbreak" && $from.parentOffset === parent.content.size) return true;
  const br = lineBreakNode(state);
  if (!br) return false;
  dispatch?.(state.tr.replaceSelectionWith(br, true).scrollIntoView());
  return true;
};

function tabKey(dir: 1 | -1): Command {
  return (state, dispatch) => {
    const { $from } = state.selection;
    const { kind } = innermost($from);
    if (kind === "item") {
      const item = state.schema.nodes.list_item;
      if (item) (dir === 1 ? sinkListItem(item) : liftListItem(item))(state, dispatch);
      return true;
    }
    if (kind === "cell") {
      goToCell(state, dir, dispatch);
      return true;
    }
    if (kind === "code") {
      if (dir === 1) dispatch?.(state.tr.insertText("\t"));
      else {
        const text = $from.parent.textContent;
        const lineStart = text.lastIndexOf("\n", $from.parentOffset - 1) + 1;
        if (text[lineStart] === "\t") {
          const pos = $from.start() + lineStart;
          dispatch?.(state.tr.delete(pos, pos + 1));
        }
      }
      return true;
    }
    return true;
  };
}

export function structuralKeymap(): Plugin {
  return keymap({
    "Mod-Enter": insertParagraphAfter,
    Backspace: structuralBackspace,
    Enter: structuralEnter,
    "Shift-Enter": structuralShiftEnter,
    Tab: tabKey(1),
    "Shift-Tab": tabKey(-1),
  });
}

export const exitInlineMarkKey = new PluginKey<number | null>("lirnExitInlineMark");
const EXIT_MARKS = new Set(["inlineCode", "strong", "emphasis", "strike_through", "link"]);

// ArrowRight at the end of formatted text: the first press stops the
// formatting, the second moves on.
export function exitInlineMarkPlugin(): Plugin<number | null> {
  return new Plugin<number | null>({
    key: exitInlineMarkKey,
    state: {
      init: () => null,
      apply(tr, value) {
        const meta = tr.getMeta(exitInlineMarkKey) as number | undefined;
        if (meta !== undefined) return meta;
        return tr.docChanged || tr.selectionSet ? null : value;
      },
    },
    props: {
      handleKeyDown(view, event) {
        if (event.key !== "ArrowRight" || event.shiftKey || event.altKey || event.ctrlKey || event.metaKey)
          return false;
        const { state } = view;
        const sel = state.selection;
        if (!sel.empty) return false;
        const { $from } = sel;
        if (!$from.parent.isTextblock || $from.parentOffset !== $from.parent.content.size) return false;
        const last = $from.parent.lastChild;
        if (!last?.isText || !last.marks.some((m) => EXIT_MARKS.has(m.type.name))) return false;
        if (exitInlineMarkKey.getState(state) === $from.pos) return false;
        const kept = (state.storedMarks ?? $from.marks()).filter((m) => !EXIT_MARKS.has(m.type.name));
        view.dispatch(state.tr.setStoredMarks(kept).setMeta(exitInlineMarkKey, $from.pos));
        return true;
      },
    },
  });
}

// Escape is offered to the editor's own handlers, then always travels on to
// the window, where overlays close.
export function escapePassThroughPlugin(): Plugin {
  const self: Plugin = new Plugin({
    key: new PluginKey("lirn-escape-pass-through"),
    props: {
      handleDOMEvents: {
        keydown(view: EditorView, event: KeyboardEvent) {
          if (
            event.key !== "Escape" ||
            event.isComposing ||
            event.shiftKey ||
            event.ctrlKey ||
            event.altKey ||
            event.metaKey
          )
            return false;
          const taken = view.someProp("handleKeyDown", (f) =>
            f === self.props.handleKeyDown ? undefined : f(view, event) || undefined,
          );
          if (taken) event.preventDefault();
          return true;
        },
      },
    },
  });
  return self;
}
