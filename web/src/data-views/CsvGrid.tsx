// The CSV table as a grid: the column headers, the windowed rows, and the
// grid element that takes the keys and pastes.
import { useRef, type KeyboardEvent, type MouseEvent, type RefObject } from "react";
import { onGridKey, onGridPaste } from "./csv/gridInput";
import type { Editing } from "./csv/useGridEditing";
import { GridBody, type GridBodyProps } from "./GridBody";
import { GridCellEditor } from "./GridCellEditor";
import { GridHead } from "./GridHead";

type Props = Pick<GridBodyProps, "grid" | "body" | "virt" | "rowHeight" | "rowMatches" | "actions"> & {
  gridRef: RefObject<HTMLDivElement | null>;
  header: boolean;
  gutter: number;
  undoKey(e: KeyboardEvent): boolean;
  onFileUndo(redo: boolean): void;
  openColumnMenu(e: MouseEvent, col: number): void;
  onHeaderDoubleClick(col: number): void;
};

export function CsvGrid(p: Props) {
  const g = p.grid;
  const headRef = useRef<HTMLDivElement>(null);
  const { doc, dataRows, columns, widths, labels, numeric, readOnly } = g.table;
  const totalWidth = p.gutter + widths.reduce((a, b) => a + b, 0);
  // Every row lays its cells out on the grid's one column template.
  const template = `${p.gutter}px ${widths.map((w, c) => (c === columns - 1 ? `minmax(${w}px, 1fr)` : `${w}px`)).join(" ")}`;
  const editor = (e: Editing) => <GridCellEditor editing={e} grid={g} onFileUndo={p.onFileUndo} />;
  return (
    <div
      ref={p.gridRef}
      role="grid"
      tabIndex={0}
      className="data-grid"
      style={{ ["--grid-columns" as string]: template }}
      aria-rowcount={dataRows + 1}
      aria-colcount={columns}
      aria-readonly={readOnly || undefined}
      onKeyDown={(e) => onGridKey(e, g, p.undoKey)}
      onPaste={(e) => onGridPaste(e, g)}
      onFocus={(e) => {
        if (e.target === e.currentTarget && !g.selected && dataRows > 0 && !e.currentTarget.matches(":active"))
          g.setSelected({ row: 0, col: 0 });
      }}
    >
      {!doc ? (
        <p className="data-view__state">Loading...</p>
      ) : (
        <>
          <GridHead
            headRef={headRef}
            labels={labels}
            numeric={numeric}
            letters={!p.header}
            height={p.rowHeight}
            minWidth={totalWidth}
            editing={g.editing}
            editor={editor}
            openMenu={p.openColumnMenu}
            onDoubleClick={p.onHeaderDoubleClick}
          />
          <GridBody
            body={p.body}
            headRef={headRef}
            grid={g}
            virt={p.virt}
            rowHeight={p.rowHeight}
            minWidth={totalWidth}
            rowMatches={p.rowMatches}
            editor={editor}
            actions={p.actions}
          />
        </>
      )}
    </div>
  );
}
