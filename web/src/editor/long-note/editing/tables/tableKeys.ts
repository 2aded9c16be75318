// Keys, typing, clipboard and painting for selected cells, and arrow entry from text into tables.
import { EditorSelection, Prec, type EditorState, type Extension, type StateCommand } from "@codemirror/state";
import { EditorView, keymap, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import type { MarkKind } from "../inline/segments";
import { contentStart, isBlank } from "../lineShape";
import { blockAt } from "../syntax";
import { cellHasMark, toggleCellMark } from "./cellMarks";
import { cellEditorSync, cellElementLookup, openCell, openCellOf } from "./cellEditor";
import { cellSelection, rectOf, setCellSelection, type CellSelection } from "./cellSelection";
import { CELLS_MIME, copyCells, pastedBlock, pasteIntoRect } from "./clipboard";
import { gridOf, writeGrid, type CellRect } from "./commands";
import { escapeCellText, tableAt, type TableModel } from "./model";
import { coordsOf } from "./coords";

function selected(state: EditorState): { sel: CellSelection; model: TableModel; rect: CellRect } | null {
  const sel = state.field(cellSelection, false);
  if (!sel) return null;
  const model = tableAt(state, sel.tableFrom);
  if (!model || model.from !== sel.tableFrom) return null;
  return { sel, model, rect: rectOf(sel, model.rows.length, model.columns) };
}

/** Rewrites the text of every selected cell. */
function mapCells(state: EditorState, model: TableModel, rect: CellRect, f: (src: string) => string) {
  const grid = gridOf(state, model);
  const rows = [grid.header, ...grid.body];
  for (let r = rect.top; r <= rect.bottom; r++)
    for (let c = rect.left; c <= rect.right; c++) rows[r]![c] = f(rows[r]![c] ?? "");
  return writeGrid(state, model, { header: rows[0]!, delimiter: grid.delimiter, body: rows.slice(1) });
}

const clearCells: StateCommand = ({ state, dispatch }) => {
  const s = selected(state);
  if (!s) return false;
  const change = mapCells(state, s.model, s.rect, () => "");
  dispatch(state.update({ changes: change ?? [], userEvent: "delete.cells" }));
  return true;
};

const toggleCells =
  (kind: MarkKind): StateCommand =>
  ({ state, dispatch }) => {
    const s = selected(state);
    if (!s) return false;
    const grid = gridOf(state, s.model);
    const rows = [grid.header, ...grid.body];
    let any = false;
    for (let r = s.rect.top; r <= s.rect.bottom; r++)
      for (let c = s.rect.left; c <= s.rect.right; c++) if (cellHasMark(rows[r]![c] ?? "", kind)) any = true;
    const change = mapCells(state, s.model, s.rect, (src) => toggleCellMark(src, kind, any));
    dispatch(state.update({ changes: change ?? [], userEvent: "input.format" }));
    return true;
  };

const moveHead =
  (dRow: number, dCol: number): StateCommand =>
  ({ state, dispatch }) => {
    const s = selected(state);
    if (!s) return false;
    const head = {
      row: Math.max(0, Math.min(s.model.rows.length - 1, s.sel.head.row + dRow)),
      col: Math.max(0, Math.min(s.model.columns - 1, s.sel.head.col + dCol)),
    };
    dispatch(state.update({ effects: setCellSelection.of({ ...s.sel, head }) }));
    return true;
  };

function withView(run: (view: EditorView, s: NonNullable<ReturnType<typeof selected>>) => boolean) {
  return (view: EditorView) => {
    const s = selected(view.state);
    return s ? run(view, s) : false;
  };
}

const openFromHead = (delta: number, caret: "start" | "end" | "all") =>
  withView((view, s) => {
    const index = s.sel.head.row * s.model.columns + s.sel.head.col + delta;
    if (index < 0) {
      view.dispatch({
        selection: EditorSelection.cursor(Math.max(0, s.model.from - 1)),
        effects: setCellSelection.of(null),
        userEvent: "select",
      });
      return true;
    }
    const last = s.model.rows.length * s.model.columns - 1;
    const i = Math.min(index, last);
    return openCell(view, s.model.from, Math.floor(i / s.model.columns), i % s.model.columns, caret);
  });

const selectionKeymap = keymap.of([
  { key: "Backspace", run: clearCells },
  { key: "Delete", run: clearCells },
  { key: "Shift-ArrowUp", run: moveHead(-1, 0) },
  { key: "Shift-ArrowDown", run: moveHead(1, 0) },
  { key: "Shift-ArrowLeft", run: moveHead(0, -1) },
  { key: "Shift-ArrowRight", run: moveHead(0, 1) },
  { key: "ArrowRight", run: openFromHead(0, "start") },
  { key: "ArrowDown", run: openFromHead(0, "start") },
  { key: "ArrowLeft", run: openFromHead(-1, "end") },
  { key: "ArrowUp", run: openFromHead(-1, "end") },
  { key: "Tab", run: openFromHead(1, "all") },
  { key: "Enter", run: openFromHead(1, "all") },
  { key: "Shift-Tab", run: openFromHead(-1, "all") },
  { key: "Mod-b", run: toggleCells("bold") },
  { key: "Mod-i", run: toggleCells("italic") },
  { key: "Mod-e", run: toggleCells("code") },
]);

/** Typing over selected cells clears them and opens the head cell with the typed text. */
const typeOverCells = EditorView.inputHandler.of((view, _from, _to, text) => {
  const s = selected(view.state);
  if (!s) return false;
  const head = s.sel.head;
  const change = mapCells(view.state, s.model, s.rect, () => "");
  view.dispatch({
    changes: change ?? [],
    userEvent: "delete.cells",
    effects: setCellSelection.of(null),
    selection: EditorSelection.cursor(s.model.from),
  });
  const model = tableAt(view.state, s.model.from);
  const cell = model?.rows[head.row]?.cells[head.col];
  if (!model || !cell) return true;
  const insert = escapeCellText(text);
  view.dispatch({ changes: { from: cell.from, to: cell.to, insert }, userEvent: "input.type" });
  openCell(view, model.from, head.row, head.col, "end");
  return true;
});

function writeClipboard(data: DataTransfer, state: EditorState): boolean {
  const s = selected(state);
  if (!s) return false;
  const out = copyCells(state, s.model, s.rect);
  data.setData("text/plain", out.text);
  data.setData("text/html", out.html);
  data.setData(CELLS_MIME, JSON.stringify(out.cells));
  return true;
}

const cellClipboard = EditorView.domEventHandlers({
  copy(e, view) {
    if (!e.clipboardData || !writeClipboard(e.clipboardData, view.state)) return false;
    e.preventDefault();
    return true;
  },
  cut(e, view) {
    const s = selected(view.state);
    if (!s || !e.clipboardData || !writeClipboard(e.clipboardData, view.state)) return false;
    e.preventDefault();
    const change = mapCells(view.state, s.model, s.rect, () => "");
    view.dispatch({ changes: change ?? [], userEvent: "delete.cut", effects: setCellSelection.of(null) });
    openCell(view, s.model.from, s.sel.head.row, s.sel.head.col, "end");
    return true;
  },
  paste(e, view) {
    const s = selected(view.state);
    if (!s || !e.clipboardData) return false;
    e.preventDefault();
    const block = pastedBlock({
      cells: e.clipboardData.getData(CELLS_MIME),
      html: e.clipboardData.getData("text/html"),
      text: e.clipboardData.getData("text/plain"),
    });
    const spec = block ? pasteIntoRect(view.state, s.model, s.rect, block) : null;
    if (spec) view.dispatch(spec);
    return true;
  },
});

/** Paints `selectedCell` on the selected rectangle, in the measure phase. */
const paintCells = ViewPlugin.define((view) => {
  let painted: HTMLElement[] = [];
  const paint = () =>
    view.requestMeasure({
      read: () => {
        const s = selected(view.state);
        const els: HTMLElement[] = [];
        if (s) {
          const lookup = view.state.facet(cellElementLookup);
          for (let r = s.rect.top; r <= s.rect.bottom; r++)
            for (let c = s.rect.left; c <= s.rect.right; c++) {
              const el = lookup(view, s.model.from, r, c);
              if (el) els.push(el);
            }
        }
        return els;
      },
      write: (els) => {
        for (const el of painted) if (!els.includes(el)) el.classList.remove("selectedCell");
        for (const el of els) el.classList.add("selectedCell");
        painted = els;
      },
    });
  paint();
  return {
    update(u: ViewUpdate) {
      if (u.docChanged || u.startState.field(cellSelection, false) !== u.state.field(cellSelection, false)) paint();
    },
  };
});

const cellsClass = EditorView.editorAttributes.compute([cellSelection], (state): Record<string, string> =>
  state.field(cellSelection) ? { class: "ln-cells" } : {},
);

/** The table that starts after the caret's block (across at most two blank lines), or ends before it. */
function tableNear(state: EditorState, lineNo: number, down: boolean): TableModel | null {
  const doc = state.doc;
  let n = lineNo + (down ? 1 : -1);
  let blanks = 0;
  while (n >= 1 && n <= doc.lines && isBlank(doc.line(n).text)) {
    n += down ? 1 : -1;
    blanks++;
  }
  // A visible blank line (three or more) stands in between: the caret goes there first.
  if (blanks >= 3 || n < 1 || n > doc.lines) return null;
  const m = tableAt(state, doc.line(n).from);
  if (!m) return null;
  if (down && m.from !== doc.line(n).from) return null;
  if (!down && doc.lineAt(m.to).number !== n) return null;
  return m;
}

function enter(dir: "up" | "down" | "left" | "right") {
  return (view: EditorView) => {
    const state = view.state;
    const sel = state.selection.main;
    if (state.selection.ranges.length !== 1 || !sel.empty || state.field(cellSelection, false)) return false;
    const line = state.doc.lineAt(sel.head);
    if (blockAt(state, sel.head).leaf?.name === "Table") {
      // A caret at the table's edge (its gap) steps into the table.
      const at = tableAt(state, sel.head);
      if (!at) return false;
      if (sel.head === at.from && (dir === "down" || dir === "right"))
        return openCell(view, at.from, 0, 0, dir === "down" ? { edge: "top" } : "start");
      if (sel.head === at.to && (dir === "up" || dir === "left"))
        return openCell(view, at.from, at.rows.length - 1, at.columns - 1, dir === "up" ? { edge: "bottom" } : "end");
      return false;
    }
    if (dir === "right" && sel.head !== line.to) return false;
    if (dir === "left" && sel.head > line.from + contentStart(line.text)) return false;
    if (dir === "down" || dir === "up") {
      const coords = coordsOf(view, sel.head);
      const edge = coordsOf(view, dir === "down" ? line.to : line.from);
      if (coords && edge && Math.abs(coords.top - edge.top) > 2) return false;
    }
    const down = dir === "down" || dir === "right";
    const m = tableNear(state, line.number, down);
    if (!m) return false;
    if (dir === "right") return openCell(view, m.from, 0, 0, "start");
    if (dir === "left") return openCell(view, m.from, m.rows.length - 1, m.columns - 1, "end");
    const row = down ? 0 : m.rows.length - 1;
    const x = coordsOf(view, sel.head)?.left;
    let col = 0;
    if (x !== undefined) {
      const lookup = state.facet(cellElementLookup);
      for (let c = 0; c < m.columns; c++) {
        const rect = lookup(view, m.from, row, c)?.getBoundingClientRect();
        if (rect && x >= rect.left) col = c;
      }
    }
    return openCell(view, m.from, row, col, { edge: down ? "top" : "bottom", x });
  };
}

const arrowEntry = Prec.highest(
  keymap.of([
    { key: "ArrowDown", run: enter("down") },
    { key: "ArrowUp", run: enter("up") },
    { key: "ArrowRight", run: enter("right") },
    { key: "ArrowLeft", run: enter("left") },
  ]),
);

/** After undo or redo lands the caret inside a table's source, that cell opens. */
const caretIntoTable = EditorView.updateListener.of((u) => {
  if (!u.selectionSet || openCellOf(u.view)) return;
  if (!u.transactions.some((tr) => tr.isUserEvent("undo") || tr.isUserEvent("redo"))) return;
  const head = u.state.selection.main.head;
  const m = tableAt(u.state, head);
  if (!m || head === m.from) return;
  for (let r = 0; r < m.rows.length; r++) {
    const cells = m.rows[r]!.cells;
    for (let c = 0; c < Math.min(cells.length, m.columns); c++) {
      const cell = cells[c]!;
      if (head >= cell.rawFrom && head <= cell.rawTo) {
        const offset = Math.max(0, head - cell.from);
        queueMicrotask(() => openCell(u.view, m.from, r, c, { head: offset }));
        return;
      }
    }
  }
});

export function tableEditing(): Extension {
  return [
    arrowEntry,
    cellSelection,
    Prec.high(selectionKeymap),
    typeOverCells,
    cellClipboard,
    paintCells,
    cellsClass,
    cellEditorSync,
    caretIntoTable,
  ];
}
