// Keys around block figures, rules and tables: Backspace and Delete select a
// figure before removing it, typing at a gap cursor opens a paragraph there,
// and the gap cursor is drawn midway between the blocks around it.
import { GapCursor } from "@milkdown/kit/prose/gapcursor";
import { isHistoryTransaction } from "@milkdown/kit/prose/history";
import { keymap } from "@milkdown/kit/prose/keymap";
import type { Node, ResolvedPos } from "@milkdown/kit/prose/model";
import {
  NodeSelection,
  Plugin,
  PluginKey,
  Selection,
  TextSelection,
  type Command,
  type EditorState,
  type Transaction,
} from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";

const FIGURES = new Set(["math_block", "mermaid_block", "svg_block"]);

const isFigure = (node: Node | null | undefined): boolean =>
  !!node &&
  (FIGURES.has(node.type.name) ||
    (node.isBlock && node.isAtom && node.type.name !== "hr" && NodeSelection.isSelectable(node)));
const isRule = (node: Node | null | undefined): boolean => node?.type.name === "hr";
const isTable = (node: Node | null | undefined): boolean => node?.type.name === "table";

function gapValid($pos: ResolvedPos): boolean {
  return (GapCursor as unknown as { valid($pos: ResolvedPos): boolean }).valid($pos);
}

// Where the caret goes once the block at `pos` is gone: into the text that
// follows (past any images at its start), else a gap there, else back.
function caretAfterRemoval(tr: Transaction, pos: number): Selection {
  const doc = tr.doc;
  const $pos = doc.resolve(Math.min(pos, doc.content.size));
  const next = $pos.nodeAfter;
  if (next?.isTextblock) {
    let offset = 0;
    for (let i = 0; i < next.childCount && next.child(i).type.name === "image"; i++) offset += next.child(i).nodeSize;
    return TextSelection.create(doc, $pos.pos + 1 + offset);
  }
  if (gapValid($pos)) return new GapCursor($pos);
  return Selection.near($pos, -1);
}

function removeSelectedBlock(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  const sel = state.selection;
  if (!(sel instanceof NodeSelection) || !sel.node.isBlock) return false;
  if (dispatch) {
    const tr = state.tr.delete(sel.from, sel.to);
    dispatch(tr.setSelection(caretAfterRemoval(tr, tr.mapping.map(sel.from))).scrollIntoView());
  }
  return true;
}

// The block beside the caret in the given direction, when the caret stands
// at that edge of a text block or at a gap cursor.
function neighbour(
  state: EditorState,
  dir: -1 | 1,
): { node: Node; pos: number; from: "gap" | "text"; text?: { node: Node; pos: number } } | null {
  const sel = state.selection;
  if (sel instanceof GapCursor) {
    const $p = sel.$head;
    const node = dir < 0 ? $p.nodeBefore : $p.nodeAfter;
    if (!node) return null;
    return { node, pos: dir < 0 ? $p.pos - node.nodeSize : $p.pos, from: "gap" };
  }
  if (!(sel instanceof TextSelection) || !sel.empty) return null;
  const $c = sel.$cursor!;
  if (!$c.parent.isTextblock || $c.depth < 1) return null;
  if (dir < 0 ? $c.parentOffset > 0 : $c.parentOffset < $c.parent.content.size) return null;
  const d = $c.depth;
  const index = $c.index(d - 1);
  const container = $c.node(d - 1);
  const sib =
    dir < 0
      ? index > 0
        ? container.child(index - 1)
        : null
      : index < container.childCount - 1
        ? container.child(index + 1)
        : null;
  if (!sib) return null;
  const start = $c.before(d);
  const pos = dir < 0 ? start - sib.nodeSize : $c.after(d);
  return { node: sib, pos, from: "text", text: { node: $c.parent, pos: start } };
}

function selectBlock(
  state: EditorState,
  target: { node: Node; pos: number; text?: { node: Node; pos: number } },
): Transaction {
  const tr = state.tr;
  let pos = target.pos;
  // An empty paragraph that the caret leaves goes away.
  const text = target.text;
  if (text && text.node.type.name === "paragraph" && text.node.content.size === 0) {
    tr.delete(text.pos, text.pos + text.node.nodeSize);
    pos = tr.mapping.map(pos);
  }
  return tr.setSelection(NodeSelection.create(tr.doc, pos));
}

function blockKey(dir: -1 | 1): Command {
  return (state, dispatch) => {
    if (removeSelectedBlock(state, dispatch)) return true;
    const n = neighbour(state, dir);
    if (!n) return false;
    const fromHeading = n.text?.node.type.name === "heading";
    const fromParagraph = n.text?.node.type.name === "paragraph";
    if (isFigure(n.node)) {
      if (dir < 0 && fromHeading) return false;
      dispatch?.(selectBlock(state, n).scrollIntoView());
      return true;
    }
    if (isRule(n.node)) {
      const ok = n.from === "gap" ? false : dir < 0 ? fromParagraph : true;
      if (!ok) return false;
      dispatch?.(selectBlock(state, n).scrollIntoView());
      return true;
    }
    if (isTable(n.node) && fromParagraph) {
      if (dispatch) {
        const tr = state.tr;
        let tablePos = n.pos;
        const text = n.text!;
        if (text.node.content.size === 0) {
          tr.delete(text.pos, text.pos + text.node.nodeSize);
          tablePos = tr.mapping.map(tablePos);
        }
        const table = tr.doc.nodeAt(tablePos)!;
        const inside =
          dir < 0
            ? Selection.findFrom(tr.doc.resolve(tablePos + table.nodeSize - 1), -1, true)
            : Selection.findFrom(tr.doc.resolve(tablePos + 1), 1, true);
        if (inside) dispatch(tr.setSelection(inside).scrollIntoView());
      }
      return true;
    }
    return false;
  };
}

// Leaving a table at its edges: past the last cell (or before the first) the
// caret takes a gap cursor beside the table when one is allowed there.
function tableExit(dir: -1 | 1, vertical: boolean): Command {
  return (state, dispatch, view) => {
    const sel = state.selection;
    if (!(sel instanceof TextSelection) || !sel.empty) return false;
    const $c = sel.$cursor!;
    let d = $c.depth;
    while (d > 0 && $c.node(d).type.name !== "table") d--;
    if (d === 0) return false;
    const table = $c.node(d);
    const start = $c.start(d);
    const edge =
      dir > 0
        ? Selection.findFrom(state.doc.resolve(start + table.content.size), -1, true)
        : Selection.findFrom(state.doc.resolve(start), 1, true);
    if (!edge) return false;
    if (vertical) {
      // Up in the first row or down in the last, at the visual end of the text.
      const rowDepth = d + 1;
      const rowIndex = $c.index(d);
      if (dir > 0 ? rowIndex !== table.childCount - 1 : rowIndex !== 0) return false;
      if ($c.depth <= rowDepth) return false;
      if (!view || !view.endOfTextblock(dir > 0 ? "down" : "up")) return false;
      if (dir > 0 && $c.parentOffset !== $c.parent.content.size) return false;
    } else if ($c.pos !== edge.from) return false;
    const $gap = state.doc.resolve(dir > 0 ? $c.after(d) : $c.before(d));
    if (!gapValid($gap)) return false;
    dispatch?.(state.tr.setSelection(new GapCursor($gap)).scrollIntoView());
    return true;
  };
}

const TABLE_EXITS: Record<string, Command> = {
  ArrowRight: tableExit(1, false),
  ArrowLeft: tableExit(-1, false),
  ArrowDown: tableExit(1, true),
  ArrowUp: tableExit(-1, true),
};

const ignoreAtGap: Command = (state) => state.selection instanceof GapCursor;

// A paragraph opened at the gap cursor, holding `text` (if any).
function openParagraphAtGap(view: EditorView, text: string): boolean {
  const sel = view.state.selection;
  const para = view.state.schema.nodes.paragraph;
  if (!(sel instanceof GapCursor) || !para) return false;
  const tr = view.state.tr.insert(sel.from, para.create(null, text ? view.state.schema.text(text) : null));
  view.dispatch(tr.setSelection(TextSelection.create(tr.doc, sel.from + 1 + text.length)).scrollIntoView());
  return true;
}

// The figure (or rule) selected by the keyboard or put back by undo, and
// when undo last did so (Date.now()).
interface FigureSelected {
  pos: number | null;
  restoredAt: number;
}

const figureSelectedKey = new PluginKey<FigureSelected>("lirnFigureSelected");

export const UNDO_GUARD_MS = 40;

// Composition over a figure or rule the keyboard selected: an empty paragraph
// takes its place first, so the composed text lands there.
function replaceNavigatedBlock(view: EditorView): boolean {
  const { state } = view;
  const sel = state.selection;
  const para = state.schema.nodes.paragraph;
  if (!(sel instanceof NodeSelection) || !para || figureSelectedKey.getState(state)?.pos !== sel.from) return false;
  const tr = state.tr.replaceWith(sel.from, sel.to, para.create());
  view.dispatch(tr.setSelection(TextSelection.create(tr.doc, sel.from + 1)).scrollIntoView());
  return true;
}

// The caret's top relative to the gap element: midway between the blocks
// around it less half the caret's 18 px, or 21 px above the first block.
export function gapCaretTop(own: number, prevBottom: number | null, nextTop: number | null): number {
  if (nextTop == null) return (prevBottom ?? own) - own;
  if (prevBottom == null) return nextTop - 21 - own;
  return (prevBottom + nextTop) / 2 - 9 - own;
}

function placeGapCaret(view: EditorView): void {
  // The gap caret is drawn only for a gap selection: typing looks for none.
  if (!(view.state.selection instanceof GapCursor)) return;
  const el = view.dom.querySelector<HTMLElement>(".ProseMirror-gapcursor");
  if (!el) return;
  const prev = el.previousElementSibling;
  const next = el.nextElementSibling;
  const top = gapCaretTop(
    el.getBoundingClientRect().top,
    prev ? prev.getBoundingClientRect().bottom : null,
    next ? next.getBoundingClientRect().top : null,
  );
  el.style.setProperty("--gap-caret-top", `${Math.round(top)}px`);
}

const selectedFigure = (sel: Selection): boolean => sel instanceof NodeSelection && isFigure(sel.node);

// A figure that ends up node-selected by a change (not by the user) gives the
// caret back: to a gap before it, else the nearest text.
function releaseFigureSelection(trs: readonly Transaction[], old: EditorState, state: EditorState): Transaction | null {
  const sel = state.selection;
  if (!selectedFigure(sel) || !trs.some((tr) => tr.docChanged) || trs.some((tr) => tr.selectionSet)) return null;
  if (selectedFigure(old.selection)) {
    let mapped = old.selection.from;
    for (const tr of trs) mapped = tr.mapping.map(mapped);
    if (mapped === sel.from) return null;
  }
  const $before = state.doc.resolve(sel.from);
  const next = gapValid($before)
    ? new GapCursor($before)
    : (Selection.findFrom($before, -1, true) ?? Selection.findFrom(state.doc.resolve(sel.to), 1, true));
  return next ? state.tr.setSelection(next) : null;
}

export const figureGapPlugin = $prose(
  () =>
    new Plugin<FigureSelected>({
      key: figureSelectedKey,
      state: {
        init: (): FigureSelected => ({ pos: null, restoredAt: -Infinity }),
        apply: (tr, value, _old, state): FigureSelected => {
          const sel = state.selection;
          const block = sel instanceof NodeSelection && (isFigure(sel.node) || isRule(sel.node));
          if (!block) return value.pos == null ? value : { ...value, pos: null };
          if (isHistoryTransaction(tr)) return { pos: sel.from, restoredAt: Date.now() };
          if (tr.selectionSet) return { ...value, pos: tr.getMeta("pointer") ? null : sel.from };
          return { ...value, pos: value.pos == null ? null : tr.mapping.map(value.pos) };
        },
      },
      // Right after undo restores a figure selection, the view's own
      // selection sync must not collapse it again.
      filterTransaction: (tr, state) => {
        if (
          tr.docChanged ||
          !tr.selectionSet ||
          !tr.selection.empty ||
          isHistoryTransaction(tr) ||
          tr.getMeta("pointer")
        )
          return true;
        const restoredAt = figureSelectedKey.getState(state)?.restoredAt ?? -Infinity;
        return !(selectedFigure(state.selection) && Date.now() - restoredAt < UNDO_GUARD_MS);
      },
      appendTransaction: (trs, old, state) => releaseFigureSelection(trs, old, state),
      props: {
        handleTextInput: (view, _from, _to, text) => openParagraphAtGap(view, text),
        handleDOMEvents: {
          // Ahead of the table plugin's own arrow handling.
          keydown: (view, event) => {
            const exit =
              event.shiftKey || event.altKey || event.ctrlKey || event.metaKey ? undefined : TABLE_EXITS[event.key];
            if (!exit || !exit(view.state, view.dispatch, view)) return false;
            event.preventDefault();
            return true;
          },
          compositionstart: (view) => {
            if (!openParagraphAtGap(view, "")) replaceNavigatedBlock(view);
            return false;
          },
        },
        handleKeyDown: (view, event) => {
          if (event.keyCode === 229 && !openParagraphAtGap(view, "")) replaceNavigatedBlock(view);
          return false;
        },
      },
      view: (view) => {
        placeGapCaret(view);
        return { update: placeGapCaret };
      },
    }),
);

export const figureGapKeymap = $prose(() =>
  keymap({
    Backspace: blockKey(-1),
    "Alt-Backspace": blockKey(-1),
    "Mod-Backspace": blockKey(-1),
    Delete: blockKey(1),
    "Alt-Delete": blockKey(1),
    "Mod-Delete": blockKey(1),
    "Shift-ArrowUp": ignoreAtGap,
    "Shift-ArrowDown": ignoreAtGap,
    "Shift-ArrowLeft": ignoreAtGap,
    "Shift-ArrowRight": ignoreAtGap,
  }),
);
