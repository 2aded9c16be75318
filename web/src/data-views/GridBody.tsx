// The grid's scroller: the drawn rows placed within their block, and the
// button that adds a row at the end.
import type { ReactNode, RefObject } from "react";
import type { RowWindow } from "./csv/useRowWindow";
import type { Editing, GridEditing } from "./csv/useGridEditing";
import { GridRow, type GridRowActions } from "./GridRow";

// Rows are placed within blocks of rows, so a row keeps its place (and is
// not drawn again) while the view scrolls within its block.
const ROW_BLOCK = 1024;

export interface GridBodyProps {
  body: RefObject<HTMLDivElement | null>;
  headRef: RefObject<HTMLDivElement | null>;
  grid: GridEditing;
  virt: RowWindow;
  rowHeight: number;
  minWidth: number;
  // Find matches by row: column to whether it is the current match.
  rowMatches: Map<number, Map<number, boolean>>;
  editor(e: Editing): ReactNode;
  actions: GridRowActions;
}

const drawnIndexes = (first: number, end: number) =>
  Array.from({ length: Math.max(0, end - first) }, (_, k) => first + k);

export function GridBody({
  body,
  headRef,
  grid: g,
  virt,
  rowHeight,
  minWidth,
  rowMatches,
  editor,
  actions,
}: GridBodyProps) {
  const { rows, first, columns, numeric, readOnly, reading } = g.table;
  const { selected, editing } = g;
  const block = Math.floor(virt.rows.first / ROW_BLOCK) * ROW_BLOCK;
  return (
    <div
      className="data-grid__body"
      ref={body}
      data-partial={reading || undefined}
      onScroll={(e) => {
        if (headRef.current) headRef.current.style.transform = `translateX(${-e.currentTarget.scrollLeft}px)`;
      }}
    >
      <div className="data-grid__rows" role="rowgroup" style={{ minWidth, height: virt.height }}>
        <div className="data-grid__block" style={{ transform: `translateY(${virt.rows.top(block)}px)` }}>
          {drawnIndexes(virt.rows.first, virt.rows.end).map((index) => {
            const isEditing = editing !== null && !editing.header && editing.row === index;
            return (
              <GridRow
                key={index % virt.slots}
                row={index}
                top={(index - block) * rowHeight}
                height={rowHeight}
                cells={rows!.row(index + first)}
                columns={columns}
                numeric={numeric}
                readOnly={readOnly}
                selectedCol={selected?.row === index ? selected.col : -1}
                matches={rowMatches.get(index)}
                editingCol={isEditing ? editing.col : -1}
                editor={isEditing ? editor(editing) : null}
                actions={actions}
              />
            );
          })}
        </div>
      </div>
      {!readOnly ? (
        <button type="button" className="data-grid__new-row" onClick={g.appendRow}>
          New row
        </button>
      ) : null}
    </div>
  );
}
