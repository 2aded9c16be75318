// Pipe tables drawn as block widgets in the rich editor's table frame, built per
// piece for the pieces near the viewport; presses on cells open the cell editor.
import { EditorSelection, type EditorState, type Extension, type Range } from "@codemirror/state";
import { Decoration, EditorView, WidgetType } from "@codemirror/view";
import { leavesOf, type ChainNode } from "../../decorations/leaves";
import { blockFrame, blockLines, nesting, pieceWidgets } from "../../decorations/pieceWidgets";
import { gapBetween } from "../../decorations/spacing";
import { pieceIndexField, pieceTree } from "../../pieces";
import { cellHtml } from "./cellRender";
import { cellEdit, isCellEditorOpenIn, openCell, openCellOf, rereadTable } from "./cellEditor";
import { cellSelection, setCellSelection } from "./cellSelection";
import { readTable, type Align } from "./model";

interface Drawn {
  rows: string[][];
  align: Align[];
}

function drawnOf(state: EditorState, from: number, to: number): Drawn | null {
  const m = readTable(state, from, to);
  if (!m) return null;
  const rows = m.rows.map((r) => {
    const cells = r.cells.slice(0, m.columns).map((c) => state.sliceDoc(c.from, c.to));
    while (cells.length < m.columns) cells.push("");
    return cells;
  });
  return { rows, align: m.align };
}

function fillRows(table: HTMLTableElement, d: Drawn) {
  const thead = document.createElement("thead");
  const tbody = document.createElement("tbody");
  d.rows.forEach((row, i) => {
    const tr = document.createElement("tr");
    row.forEach((src, c) => {
      const cell = document.createElement(i === 0 ? "th" : "td");
      if (i === 0) cell.setAttribute("data-is-header", "true");
      const align = d.align[c];
      if (align) cell.style.textAlign = align;
      cell.innerHTML = cellHtml(src);
      tr.appendChild(cell);
    });
    (i === 0 ? thead : tbody).appendChild(tr);
  });
  table.replaceChildren(thead, tbody);
}

function refit(frame: HTMLElement) {
  const wrapper = frame.querySelector<HTMLElement>(".tableWrapper");
  const table = wrapper?.querySelector("table");
  if (!wrapper || !table) return;
  wrapper.classList.toggle("tableWrapper--fill", table.scrollWidth <= wrapper.clientWidth + 1);
  const left = wrapper.scrollLeft;
  const hiddenEnd = wrapper.scrollWidth - wrapper.clientWidth - left;
  frame.toggleAttribute("data-fade-start", left > 1);
  frame.toggleAttribute("data-fade-end", hiddenEnd > 1);
}

class TableWidget extends WidgetType {
  constructor(
    readonly source: string,
    readonly drawn: Drawn,
    readonly lines: number,
    readonly gap: number,
    readonly quote: number,
    readonly indent: number,
  ) {
    super();
  }
  eq(o: TableWidget) {
    return o.source === this.source && o.gap === this.gap && o.quote === this.quote && o.indent === this.indent;
  }
  get estimatedHeight() {
    return this.gap + 34 * this.lines;
  }
  toDOM(view: EditorView) {
    const el = blockFrame("Table", this.gap, this.quote, this.indent);
    const frame = el.appendChild(document.createElement("div"));
    frame.className = "tableFrame";
    const start = frame.appendChild(document.createElement("div"));
    start.className = "tableFade tableFade--start";
    const wrapper = frame.appendChild(document.createElement("div"));
    wrapper.className = "tableWrapper";
    const end = frame.appendChild(document.createElement("div"));
    end.className = "tableFade tableFade--end";
    fillRows(wrapper.appendChild(document.createElement("table")), this.drawn);
    wrapper.addEventListener("scroll", () => refit(frame), { passive: true });
    el.addEventListener("mousedown", (e) => pressCell(view, el, e));
    queueMicrotask(() => refit(frame));
    return el;
  }
  updateDOM(dom: HTMLElement, view: EditorView) {
    let pos: number;
    try {
      pos = view.posAtDOM(dom);
    } catch {
      return false;
    }
    // An open cell editor lives in this DOM: keep it.
    if (isCellEditorOpenIn(view, pos)) return true;
    const table = dom.querySelector("table");
    if (!table) return false;
    fillRows(table, this.drawn);
    const frame = dom.querySelector<HTMLElement>(".tableFrame");
    if (frame) refit(frame);
    return true;
  }
  ignoreEvent() {
    return true;
  }
}

function cellIndex(el: HTMLElement, target: EventTarget | null): { row: number; col: number } | null {
  const cell = (target as HTMLElement | null)?.closest?.("th, td");
  if (!cell || !el.contains(cell)) return null;
  const rows = Array.from(el.querySelectorAll("tr"));
  const row = rows.indexOf(cell.parentElement as HTMLTableRowElement);
  const col = Array.from(cell.parentElement!.children).indexOf(cell);
  return row < 0 || col < 0 ? null : { row, col };
}

function pressCell(view: EditorView, el: HTMLElement, e: MouseEvent) {
  if (e.button !== 0 || e.ctrlKey || e.metaKey) return;
  const at = cellIndex(el, e.target);
  if (!at) return;
  const tableFrom = view.posAtDOM(el);
  // Presses inside the open cell editor are its own.
  const open = openCellOf(view);
  if (open && open.element.contains(e.target as Node)) return;
  e.preventDefault();
  if (e.shiftKey) {
    const sel = view.state.field(cellSelection, false);
    const anchor =
      sel && sel.tableFrom === tableFrom
        ? sel.anchor
        : open && open.tableFrom === tableFrom
          ? { row: open.row, col: open.col }
          : at;
    view.dispatch({
      selection: EditorSelection.cursor(tableFrom),
      effects: setCellSelection.of({ tableFrom, anchor, head: at }),
    });
    view.focus();
    return;
  }
  openCell(view, tableFrom, at.row, at.col, { x: e.clientX, y: e.clientY });
  // Dragging into another cell selects the rectangle between them.
  const move = (m: MouseEvent) => {
    const over = cellIndex(el, m.target);
    if (!over || (over.row === at.row && over.col === at.col)) return;
    view.dispatch({
      selection: EditorSelection.cursor(tableFrom),
      effects: setCellSelection.of({ tableFrom, anchor: at, head: over }),
    });
    view.focus();
  };
  const up = () => {
    el.removeEventListener("mousemove", move);
    window.removeEventListener("mouseup", up);
  };
  el.addEventListener("mousemove", move);
  window.addEventListener("mouseup", up);
}

function pieceTables(state: EditorState, i: number): Range<Decoration>[] {
  const index = state.field(pieceIndexField);
  const doc = state.doc;
  const out: Range<Decoration>[] = [];
  let prev: readonly ChainNode[] | null = null;
  for (const leaf of leavesOf(pieceTree(state, i), index.starts[i]!)) {
    if (leaf.name === "Table") {
      const { from, to } = blockLines(doc, leaf);
      const drawn = drawnOf(state, from, to);
      if (drawn) {
        const { quote, indent } = nesting(leaf.chain);
        const lines = doc.lineAt(to).number - doc.lineAt(from).number + 1;
        const widget = new TableWidget(
          doc.sliceString(from, to),
          drawn,
          lines,
          gapBetween(prev, leaf.chain),
          quote,
          indent,
        );
        out.push(Decoration.replace({ widget, block: true }).range(from, to));
      }
    }
    prev = leaf.chain;
  }
  return out;
}

const tables = pieceWidgets({
  build: pieceTables,
  // Edits from the open cell editor keep the widget that hosts it.
  onlyMoves: (tr) => !!tr.annotation(cellEdit),
  reread: rereadTable,
});

export function tableWidgets(): Extension {
  return tables.extension;
}
