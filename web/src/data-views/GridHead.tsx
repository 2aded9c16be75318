// The grid's column headers. They stay outside the scroller: a sticky header
// repaints every row on each scroll.
import type { MouseEvent, ReactNode, RefObject } from "react";
import type { Editing } from "./csv/useGridEditing";

interface Props {
  headRef: RefObject<HTMLDivElement | null>;
  labels: string[];
  numeric: boolean[];
  // Column letters stand in for a header row.
  letters: boolean;
  height: number;
  minWidth: number;
  editing: Editing | null;
  editor(e: Editing): ReactNode;
  openMenu(e: MouseEvent, col: number): void;
  onDoubleClick(col: number): void;
}

export function GridHead({
  headRef,
  labels,
  numeric,
  letters,
  height,
  minWidth,
  editing,
  editor,
  openMenu,
  onDoubleClick,
}: Props) {
  return (
    <div className="data-grid__head-clip">
      <div
        ref={headRef}
        className="data-grid__head"
        role="row"
        data-letters={letters ? "true" : undefined}
        style={{ height, minWidth }}
      >
        <div className="data-grid__corner" />
        {labels.map((label, c) => {
          const renaming = editing?.header && editing.col === c ? editing : null;
          return (
            <div
              key={c}
              role="columnheader"
              className="data-grid__header"
              data-editing={renaming !== null || undefined}
              data-numeric={numeric[c] || undefined}
              onClick={(e) => openMenu(e, c)}
              onContextMenu={(e) => {
                e.preventDefault();
                openMenu(e, c);
              }}
              onDoubleClick={() => onDoubleClick(c)}
            >
              {renaming ? editor(renaming) : label}
            </div>
          );
        })}
      </div>
    </div>
  );
}
