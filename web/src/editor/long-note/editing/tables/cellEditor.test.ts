import { history, undo } from "@codemirror/commands";
import { EditorSelection, EditorState, StateField, type Range } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { treeOf } from "../syntax";
import { closeCell, openCell, openCellOf, pasteIntoOpenCell } from "./cellEditor";
import { cellSelection } from "./cellSelection";
import { tableEditing } from "./tableKeys";
import { tableAt } from "./model";

// A bare stand-in for the note's table widget: a table with one element per cell.
class TableWidget extends WidgetType {
  constructor(readonly rows: string[][]) {
    super();
  }
  eq(other: TableWidget) {
    return other.rows.length === this.rows.length && other.rows[0]?.length === this.rows[0]?.length;
  }
  toDOM() {
    const wrap = document.createElement("div");
    wrap.className = "ln-block ln-block--Table";
    const table = wrap.appendChild(document.createElement("table"));
    this.rows.forEach((row, i) => {
      const tr = table.appendChild(document.createElement("tr"));
      for (const cell of row) tr.appendChild(document.createElement(i === 0 ? "th" : "td")).textContent = cell;
    });
    return wrap;
  }
}

const tables = StateField.define<DecorationSet>({
  create: (s) => build(s),
  update: (v, tr) => (tr.docChanged ? build(tr.state) : v),
  provide: (f) => EditorView.decorations.from(f),
});

function build(state: EditorState): DecorationSet {
  const out: Range<Decoration>[] = [];
  treeOf(state).iterate({
    enter(n) {
      if (n.name !== "Table") return undefined;
      const m = tableAt(state, n.from)!;
      const rows = m.rows.map((r) => r.cells.map((c) => state.sliceDoc(c.from, c.to)));
      out.push(Decoration.replace({ widget: new TableWidget(rows), block: true }).range(m.from, m.to));
      return false;
    },
  });
  return Decoration.set(out);
}

let outer: EditorView | null = null;
afterEach(() => {
  if (outer) closeCell(outer);
  outer?.destroy();
  outer = null;
});

function mount(doc: string): EditorView {
  outer = new EditorView({
    state: EditorState.create({
      doc,
      selection: EditorSelection.cursor(doc.length),
      extensions: [history(), tables, tableEditing()],
    }),
    parent: document.body,
  });
  return outer;
}

const T = "| a | b |\n| --- | --- |\n| 1 | 2 |";
const key = (v: EditorView, k: string, mods: KeyboardEventInit = {}) =>
  v.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...mods }));

describe("cell editor", () => {
  it("opens in the cell and forwards a typed pipe escaped, keeping the columns", () => {
    const v = mount(T);
    expect(openCell(v, 0, 0, 0, "end")).toBe(true);
    const editor = openCellOf(v)!.editor;
    expect(editor.dom.closest("th")).not.toBeNull();
    editor.dispatch(
      editor.state.update({ changes: { from: 1, insert: "|" }, selection: { anchor: 2 }, userEvent: "input.type" }),
    );
    expect(v.state.doc.line(1).text).toBe("| a\\| | b |");
    expect(tableAt(v.state, 0)!.columns).toBe(2);
    expect(openCellOf(v)!.dirty).toBe(true);
    expect(editor.state.doc.toString()).toBe("a\\|");
  });

  it("Enter in the last cell adds a row and opens its first cell", () => {
    const v = mount(T + "\n\nafter");
    openCell(v, 0, 1, 1, "end");
    key(openCellOf(v)!.editor, "Enter");
    expect(v.state.doc.toString()).toBe(T + "\n|  |  |\n\nafter");
    expect(openCellOf(v)).toMatchObject({ row: 2, col: 0 });
  });

  it("Tab goes to the next cell selecting its text; Shift-Tab goes back", () => {
    const v = mount(T);
    openCell(v, 0, 0, 0, "end");
    key(openCellOf(v)!.editor, "Tab");
    const rec = openCellOf(v)!;
    expect([rec.row, rec.col]).toEqual([0, 1]);
    expect(rec.editor.state.selection.main).toMatchObject({ from: 0, to: 1 });
    key(rec.editor, "Tab", { shiftKey: true });
    expect(openCellOf(v)).toMatchObject({ row: 0, col: 0 });
  });

  it("undo in the note while the cell editor is open reloads the cell text", async () => {
    const v = mount(T);
    openCell(v, 0, 1, 0, "end");
    const editor = openCellOf(v)!.editor;
    editor.dispatch(editor.state.update({ changes: { from: 1, insert: "x" }, userEvent: "input.type" }));
    expect(v.state.doc.line(3).text).toBe("| 1x | 2 |");
    undo(v);
    await Promise.resolve();
    expect(v.state.doc.line(3).text).toBe("| 1 | 2 |");
    expect(editor.state.doc.toString()).toBe("1");
  });

  it("closing writes the cell's drawn text back", () => {
    const v = mount("| **a** | b |\n| --- | --- |\n| 1 | 2 |");
    openCell(v, 0, 0, 0, "end");
    const el = openCellOf(v)!.element;
    closeCell(v);
    expect(el.innerHTML).toBe("<strong>a</strong>");
  });
});

describe("cell selection", () => {
  const selectRow = (v: EditorView) => {
    openCell(v, 0, 1, 0, "end");
    key(openCellOf(v)!.editor, "ArrowRight", { shiftKey: true });
  };

  it("Shift-Right at a cell's end selects it and its neighbour; Backspace clears them", () => {
    const v = mount(T);
    selectRow(v);
    expect(openCellOf(v)).toBeNull();
    expect(v.state.field(cellSelection)).toMatchObject({ anchor: { row: 1, col: 0 }, head: { row: 1, col: 1 } });
    expect(v.dom.classList.contains("ln-cells")).toBe(true);
    key(v, "Backspace");
    expect(v.state.doc.line(3).text).toBe("|  |  |");
    expect(v.state.field(cellSelection)).not.toBeNull();
  });

  it("Ctrl-B wraps every non-empty selected cell, and again removes the markers", () => {
    const v = mount("| a | b |\n| --- | --- |\n| 1 |  |");
    selectRow(v);
    key(v, "b", { ctrlKey: true });
    expect(v.state.doc.line(3).text).toBe("| **1** |  |");
    key(v, "b", { ctrlKey: true });
    expect(v.state.doc.line(3).text).toBe("| 1 |  |");
  });

  it("a table pasted inside the cell editor is written from that cell and selected", () => {
    const v = mount(T);
    openCell(v, 0, 1, 1, "end");
    const data = {
      getData: (t: string) => (t === "text/plain" ? "| x | y |\n|---|---|\n| z | w |" : ""),
    } as DataTransfer;
    expect(pasteIntoOpenCell(v, data)).toBe(true);
    expect(v.state.doc.toString()).toBe("| a | b |  |\n| --- | --- | --- |\n| 1 | x | y |\n|  | z | w |");
    expect(v.state.field(cellSelection)).toMatchObject({ anchor: { row: 1, col: 1 }, head: { row: 2, col: 2 } });
  });
});

describe("arrow entry into tables", () => {
  it("Down from the line above opens the header row; Right at the end opens the first cell", () => {
    const v = mount("text\n\n" + T);
    v.dispatch({ selection: { anchor: 4 } });
    key(v, "ArrowDown");
    expect(openCellOf(v)).toMatchObject({ row: 0, col: 0 });
    closeCell(v);
    v.dispatch({ selection: { anchor: 4 } });
    key(v, "ArrowRight");
    expect(openCellOf(v)).toMatchObject({ row: 0, col: 0 });
  });

  it("a visible blank line in between stops the entry", () => {
    const v = mount("text\n\n\n\n" + T);
    v.dispatch({ selection: { anchor: 4 } });
    key(v, "ArrowDown");
    expect(openCellOf(v)).toBeNull();
  });
});

describe("arrow entry from the table's edge", () => {
  it("Down with the caret at the table start opens the header row", () => {
    const v = mount("text\n\n" + T);
    v.dispatch({ selection: { anchor: 6 } });
    key(v, "ArrowDown");
    expect(openCellOf(v)).toMatchObject({ row: 0, col: 0 });
  });
});
