// The cell editor: one small CodeMirror view per note, put into the table cell
// being edited; every change is forwarded into the note at the cell's offset.
import { redo, undo } from "@codemirror/commands";
import {
  Annotation,
  EditorSelection,
  EditorState,
  Facet,
  Prec,
  StateEffect,
  Transaction,
  type ChangeSpec,
  type Extension,
} from "@codemirror/state";
import { EditorView, keymap, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { planSpec } from "../edit";
import { toggleMark, typeWithMarks } from "../inline/marks";
import { pendingMarks } from "../inline/pendingMarks";
import { modEnterPlan } from "../keys/enter";
import { cellHtml } from "./cellRender";
import { setCellSelection } from "./cellSelection";
import { tableCommand } from "./commands";
import { CELLS_MIME, pasteAtCell, pastedBlock } from "./clipboard";
import { escapeCellText, readTable, tableAt, type TableModel } from "./model";
import { coordsOf } from "./coords";

/** Marks note transactions that come from the cell editor (the table widget keeps its DOM for them). */
export const cellEdit = Annotation.define<boolean>();
/** Asks the table widgets to redraw the table at this position (a cell editor that changed the note closed). */
export const rereadTable = StateEffect.define<number>();
const fromNote = Annotation.define<boolean>();

export type CaretRequest =
  | "start"
  | "end"
  | "all"
  | { x: number; y: number }
  | { edge: "top" | "bottom"; x?: number }
  | { head: number; anchor?: number };

export type CellElementLookup = (view: EditorView, tableFrom: number, row: number, col: number) => HTMLElement | null;

/** Finds a cell's element in the drawn table whose source starts at `tableFrom`. */
const defaultLookup: CellElementLookup = (view, tableFrom, row, col) => {
  for (const block of Array.from(view.contentDOM.querySelectorAll<HTMLElement>(".ln-block--Table"))) {
    let pos: number;
    try {
      pos = view.posAtDOM(block);
    } catch {
      continue;
    }
    if (pos !== tableFrom) continue;
    const tr = block.querySelectorAll("tr")[row];
    return (tr?.children[col] as HTMLElement | undefined) ?? null;
  }
  return null;
};

export const cellElementLookup = Facet.define<CellElementLookup, CellElementLookup>({
  combine: (v) => v[0] ?? defaultLookup,
});

const POPUPS = ".math-editor, .link-editor, .wikilink-picker, .image-insert, .slash-menu";

interface OpenCell {
  outer: EditorView;
  editor: EditorView;
  element: HTMLElement;
  tableFrom: number;
  row: number;
  col: number;
  from: number;
  dirty: boolean;
}

const editors = new WeakMap<EditorView, EditorView>();
const openCells = new WeakMap<EditorView, OpenCell>();

export function openCellOf(outer: EditorView): Readonly<OpenCell> | null {
  return openCells.get(outer) ?? null;
}

/** Whether a cell editor is open in the table starting at `tableFrom`. */
export function isCellEditorOpenIn(outer: EditorView, tableFrom: number): boolean {
  return openCells.get(outer)?.tableFrom === tableFrom;
}

function modelOf(outer: EditorView, tableFrom: number): TableModel | null {
  const m = tableAt(outer.state, tableFrom);
  return m && m.from === tableFrom ? m : null;
}

/** Forwards the cell editor's own changes into the note. */
function forward(rec: OpenCell, tr: Transaction) {
  const changes: ChangeSpec[] = [];
  tr.changes.iterChanges((fromA, toA, _fb, _tb, inserted) =>
    changes.push({ from: rec.from + fromA, to: rec.from + toA, insert: inserted.toString() }),
  );
  rec.dirty = true;
  rec.outer.dispatch({
    changes,
    annotations: [cellEdit.of(true)],
    userEvent: tr.annotation(Transaction.userEvent) ?? "input",
  });
}

/** Line ends and pipes typed into a cell are written escaped, so the row stays one row. */
const escapeTyped = EditorState.transactionFilter.of((tr) => {
  if (!tr.docChanged || tr.annotation(fromNote)) return tr;
  let needed = false;
  tr.changes.iterChanges((_a, _b, _c, _d, text) => {
    if (/[|\n]/.test(text.toString())) needed = true;
  });
  if (!needed) return tr;
  const changes: ChangeSpec[] = [];
  let caret = 0;
  let shift = 0;
  tr.changes.iterChanges((fromA, toA, _fb, _tb, text) => {
    const insert = escapeCellText(text.toString());
    changes.push({ from: fromA, to: toA, insert });
    caret = fromA + shift + insert.length;
    shift += insert.length - (toA - fromA);
  });
  return {
    changes,
    selection: EditorSelection.cursor(caret),
    userEvent: tr.annotation(Transaction.userEvent) ?? "input",
  };
});

function atVisualEdge(view: EditorView, forward: boolean): boolean {
  const head = view.state.selection.main.head;
  const edge = forward ? view.state.doc.length : 0;
  if (head === edge) return true;
  const a = coordsOf(view, head);
  const b = coordsOf(view, edge);
  return !a || !b || Math.abs(a.top - b.top) < 2;
}

function cellKeys(outer: EditorView): Extension {
  const rec = () => openCells.get(outer);
  const step = (delta: number, caret: CaretRequest, grow: boolean) => () => {
    const r = rec();
    if (!r) return false;
    const model = modelOf(outer, r.tableFrom);
    if (!model) return false;
    const cols = model.columns;
    const index = r.row * cols + r.col + delta;
    if (index < 0) return true;
    if (index >= model.rows.length * cols) {
      if (!grow) return leave(outer, r, "after");
      const last = model.rows.length - 1;
      const spec = tableCommand(outer.state, model, "table-add-row-below", {
        top: last,
        left: 0,
        bottom: last,
        right: 0,
      });
      closeCell(outer);
      if (spec) outer.dispatch(spec);
      openCellSoon(outer, r.tableFrom, last + 1, 0, "start");
      return true;
    }
    openCell(outer, r.tableFrom, Math.floor(index / cols), index % cols, caret);
    return true;
  };
  const vertical = (down: boolean) => (view: EditorView) => {
    const r = rec();
    if (!r || !atVisualEdge(view, down)) return false;
    const model = modelOf(outer, r.tableFrom);
    if (!model) return false;
    const row = r.row + (down ? 1 : -1);
    if (row < 0 || row >= model.rows.length) return leave(outer, r, down ? "after" : "before");
    openCell(outer, r.tableFrom, row, r.col, { edge: down ? "top" : "bottom" });
    return true;
  };
  const horizontal = (right: boolean) => (view: EditorView) => {
    const sel = view.state.selection.main;
    if (!sel.empty || sel.head !== (right ? view.state.doc.length : 0)) return false;
    return step(right ? 1 : -1, right ? "start" : "end", false)();
  };
  const extend = (dRow: number, dCol: number, needEdge: (v: EditorView) => boolean) => (view: EditorView) => {
    const r = rec();
    if (!r || !needEdge(view)) return false;
    const anchor = { row: r.row, col: r.col };
    const tableFrom = r.tableFrom;
    closeCell(outer);
    outer.dispatch({
      selection: EditorSelection.cursor(tableFrom),
      effects: setCellSelection.of({
        tableFrom,
        anchor,
        head: { row: Math.max(0, anchor.row + dRow), col: Math.max(0, anchor.col + dCol) },
      }),
    });
    outer.focus();
    return true;
  };
  const inNote = (cmd: typeof undo) => () => {
    cmd(outer);
    if (!rec()) outer.focus();
    return true;
  };
  return Prec.highest(
    keymap.of([
      { key: "Tab", run: step(1, "all", true) },
      { key: "Enter", run: step(1, "all", true) },
      { key: "Shift-Tab", run: step(-1, "all", false) },
      { key: "Shift-Enter", run: (v) => (v.dispatch(v.state.replaceSelection("<br />")), true) },
      {
        key: "Mod-Enter",
        run: () => {
          const r = rec();
          if (!r) return false;
          const tableFrom = r.tableFrom;
          closeCell(outer);
          const state = outer.state.update({ selection: EditorSelection.cursor(tableFrom) }).state;
          outer.dispatch(state.update(planSpec(state, modEnterPlan(state))));
          outer.focus();
          return true;
        },
      },
      { key: "ArrowUp", run: vertical(false) },
      { key: "ArrowDown", run: vertical(true) },
      { key: "ArrowLeft", run: horizontal(false) },
      { key: "ArrowRight", run: horizontal(true) },
      { key: "Shift-ArrowUp", run: extend(-1, 0, (v) => atVisualEdge(v, false)) },
      { key: "Shift-ArrowDown", run: extend(1, 0, (v) => atVisualEdge(v, true)) },
      { key: "Shift-ArrowLeft", run: extend(0, -1, (v) => v.state.selection.main.head === 0) },
      { key: "Shift-ArrowRight", run: extend(0, 1, (v) => v.state.selection.main.head === v.state.doc.length) },
      { key: "Mod-z", run: inNote(undo) },
      { key: "Mod-y", run: inNote(redo) },
      { key: "Mod-Shift-z", run: inNote(redo) },
      { key: "Mod-b", run: toggleMark("bold") },
      { key: "Mod-i", run: toggleMark("italic") },
      { key: "Mod-e", run: toggleMark("code") },
      {
        key: "Escape",
        run: () => {
          const r = rec();
          if (!r) return false;
          return leave(outer, r, "after");
        },
      },
    ]),
  );
}

/** Closes the cell editor and puts the note's caret before or after the table. */
function leave(outer: EditorView, r: OpenCell, side: "before" | "after"): boolean {
  const model = modelOf(outer, r.tableFrom);
  closeCell(outer);
  if (!model) return true;
  const doc = outer.state.doc;
  const pos = side === "before" ? Math.max(0, model.from - 1) : Math.min(doc.length, model.to + 1);
  outer.dispatch({ selection: EditorSelection.cursor(pos), userEvent: "select", scrollIntoView: true });
  outer.focus();
  return true;
}

function cellEditorExtensions(outer: EditorView): Extension {
  return [
    EditorView.lineWrapping,
    EditorView.contentAttributes.of({ spellcheck: "false", autocorrect: "off", autocapitalize: "off" }),
    EditorView.editorAttributes.of({ class: "ln-cell-editor" }),
    pendingMarks,
    escapeTyped,
    cellKeys(outer),
    EditorView.domEventHandlers({
      paste(e) {
        if (!e.clipboardData || !pasteIntoOpenCell(outer, e.clipboardData)) return false;
        e.preventDefault();
        return true;
      },
    }),
    EditorView.inputHandler.of((view, from, to, text) => {
      if (from !== to || view.composing) return false;
      const spec = typeWithMarks(view.state, from, text);
      if (!spec) return false;
      view.dispatch(spec);
      return true;
    }),
  ];
}

function editorFor(outer: EditorView): EditorView {
  let editor = editors.get(outer);
  if (editor) return editor;
  const created: EditorView = new EditorView({
    dispatchTransactions: (trs, view) => {
      view.update(trs);
      const rec = openCells.get(outer);
      if (!rec || rec.editor !== view) return;
      for (const tr of trs) if (tr.docChanged && !tr.annotation(fromNote)) forward(rec, tr);
    },
  });
  created.contentDOM.addEventListener("focusout", (e) => {
    const to = e.relatedTarget as HTMLElement | null;
    if (to && (created.dom.contains(to) || to.closest(POPUPS))) return;
    // Give a pop-up or another cell the chance to take the focus first.
    setTimeout(() => {
      const rec = openCells.get(outer);
      if (!rec || rec.editor !== created || created.hasFocus) return;
      const active = document.activeElement as HTMLElement | null;
      if (active?.closest(POPUPS)) return;
      closeCell(outer);
    }, 0);
  });
  editors.set(outer, created);
  editor = created;
  return editor;
}

/** Opens the cell editor on (row, col) of the table starting at `tableFrom`. */
export function openCell(
  outer: EditorView,
  tableFrom: number,
  row: number,
  col: number,
  caret: CaretRequest = "end",
): boolean {
  const previous = openCells.get(outer);
  const handOff = !!previous && previous.tableFrom === tableFrom;
  const carriedDirty = handOff && previous.dirty;
  if (previous) closeCell(outer, handOff);
  const model = modelOf(outer, tableFrom);
  const cell = model?.rows[row]?.cells[col];
  if (!model || !cell || col >= model.columns) return false;
  const element = outer.state.facet(cellElementLookup)(outer, tableFrom, row, col);
  if (!element) return false;
  const editor = editorFor(outer);
  const text = outer.state.sliceDoc(cell.from, cell.to);
  let anchor = text.length;
  let head = text.length;
  if (caret === "start") anchor = head = 0;
  else if (caret === "all") [anchor, head] = [0, text.length];
  else if (typeof caret === "object" && "head" in caret) {
    head = Math.min(text.length, Math.max(0, caret.head));
    anchor = Math.min(text.length, Math.max(0, caret.anchor ?? head));
  }
  editor.setState(
    EditorState.create({
      doc: text,
      selection: EditorSelection.single(anchor, head),
      extensions: cellEditorExtensions(outer),
    }),
  );
  element.replaceChildren(editor.dom);
  const rec: OpenCell = { outer, editor, element, tableFrom, row, col, from: cell.from, dirty: carriedDirty };
  openCells.set(outer, rec);
  if (typeof caret === "object" && !("head" in caret)) {
    const rect = editor.contentDOM.getBoundingClientRect();
    const x = "x" in caret && caret.x !== undefined ? caret.x : rect.left;
    const y = "y" in caret ? caret.y : caret.edge === "top" ? rect.top + 4 : rect.bottom - 4;
    let pos: number;
    try {
      pos = editor.posAtCoords({ x, y }, false);
    } catch {
      pos = "edge" in caret && caret.edge === "top" ? 0 : text.length;
    }
    editor.dispatch({ selection: EditorSelection.cursor(pos), annotations: fromNote.of(true) });
  }
  editor.focus();
  outer.dispatch({
    selection: EditorSelection.cursor(cell.from),
    effects: setCellSelection.of(null),
    annotations: cellEdit.of(true),
  });
  return true;
}

/** Closes the open cell editor, writing the cell's drawn text back into its element. */
export function closeCell(outer: EditorView, handOff = false): void {
  const rec = openCells.get(outer);
  if (!rec) return;
  openCells.delete(outer);
  rec.element.innerHTML = cellHtml(rec.editor.state.doc.toString());
  if (rec.dirty && !handOff) outer.dispatch({ effects: rereadTable.of(rec.tableFrom) });
}

/** Keeps an open cell editor in step with changes the note gets from elsewhere (undo, merges, disk versions). */
export const cellEditorSync = ViewPlugin.define((view) => ({
  update(u: ViewUpdate) {
    const rec = openCells.get(view);
    if (!rec || !u.docChanged) return;
    const own = u.transactions.every((tr) => tr.annotation(cellEdit) || !tr.docChanged);
    if (own) return;
    rec.tableFrom = u.changes.mapPos(rec.tableFrom, 1);
    const model = readTableAtStart(view, rec.tableFrom);
    const cell = model?.rows[rec.row]?.cells[rec.col];
    if (!model || !cell || rec.col >= model.columns) {
      queueMicrotask(() => closeCell(view));
      return;
    }
    rec.from = cell.from;
    const text = view.state.sliceDoc(cell.from, cell.to);
    const editor = rec.editor;
    if (text === editor.state.doc.toString()) return;
    const head = Math.min(text.length, editor.state.selection.main.head);
    queueMicrotask(() =>
      editor.dispatch({
        changes: { from: 0, to: editor.state.doc.length, insert: text },
        selection: EditorSelection.cursor(head),
        annotations: fromNote.of(true),
      }),
    );
  },
}));

function readTableAtStart(view: EditorView, tableFrom: number): TableModel | null {
  const m = tableAt(view.state, tableFrom);
  if (m && m.from === tableFrom) return m;
  const line = view.state.doc.lineAt(tableFrom);
  return line.from === tableFrom
    ? readTable(view.state, tableFrom, view.state.doc.lineAt(Math.min(view.state.doc.length, line.to + 1)).to)
    : null;
}

/** Paste of cells or a table inside an open cell editor writes the block from that cell. */
export function pasteIntoOpenCell(view: EditorView, data: DataTransfer): boolean {
  const rec = openCellOf(view);
  if (!rec) return false;
  const block = pastedBlock(
    { cells: data.getData(CELLS_MIME), html: data.getData("text/html"), text: data.getData("text/plain") },
    true,
  );
  if (!block) return false;
  const model = tableAt(view.state, rec.tableFrom);
  if (!model) return false;
  const { row, col, tableFrom } = rec;
  closeCell(view);
  const out = pasteAtCell(view.state, model, row, col, block);
  if (!out) return true;
  view.dispatch({ ...out.spec, selection: EditorSelection.cursor(tableFrom) });
  view.dispatch({
    effects: setCellSelection.of({
      tableFrom,
      anchor: { row: out.rect.top, col: out.rect.left },
      head: { row: out.rect.bottom, col: out.rect.right },
    }),
  });
  view.focus();
  return true;
}

/** Opens a cell now, or right after the table widget is redrawn when its element is not there yet. */
function openCellSoon(
  outer: EditorView,
  tableFrom: number,
  row: number,
  col: number,
  caret: CaretRequest = "end",
): void {
  if (openCell(outer, tableFrom, row, col, caret)) return;
  queueMicrotask(() => queueMicrotask(() => void openCell(outer, tableFrom, row, col, caret)));
}
