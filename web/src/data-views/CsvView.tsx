// Delimited text as a grid: only the visible rows are in the page, every edit
// replaces exactly the characters of what it changes.
import { useCallback, useMemo, useRef, useState, type MouseEvent } from "react";
import { ContextMenu } from "../shared/ContextMenu";
import type { FindController } from "../stores/findBar";
import { useCsvHeaderStore } from "../stores/csvHeader";
import { csvMeta } from "./csv/csvMeta";
import { columnMenuItems, rowMenuItems } from "./csv/gridMenus";
import { gutterWidth } from "./csv/stats";
import { useCellFind } from "./csv/useCellFind";
import { useCsvTable } from "./csv/useCsvTable";
import { useGridEditing } from "./csv/useGridEditing";
import { useGridRowActions } from "./csv/useGridRowActions";
import { useRowWindow } from "./csv/useRowWindow";
import { CsvGrid } from "./CsvGrid";
import { fileUndo, fileUndoOnKey, useDataViewState } from "./dataText";
import { DataViewFrame } from "./DataViewFrame";
import { FindOverlay } from "../find-bar/FindOverlay";
import { JumpControl } from "./JumpControl";
import { ROW_HEIGHT_PX } from "./rowHeight";
import { SourcePane } from "./SourcePane";
import { useDataViewFile } from "./useDataViewFile";
import "./dataViews.css";

export interface DataViewProps {
  filePath: string;
  workspacePath: string;
  content: string;
  active: boolean;
  displayName?: string;
  // `content` is the file's head: shown read only until the whole is in.
  partial?: boolean;
}

type Menu = { x: number; y: number; kind: "row"; row: number } | { x: number; y: number; kind: "column"; col: number };

// A few rows of overscan: a fast scroll brings in whole views of new rows
// at each frame anyway, and every row drawn is laid out again.
const OVERSCAN_ROWS = 4;

const baseName = (p: string) => p.slice(p.lastIndexOf("/") + 1);

export function CsvView({ filePath, workspacePath, content, active, displayName, partial = false }: DataViewProps) {
  const { text, commit, textRef, textView, mtime, scale } = useDataViewFile(filePath, workspacePath, content, partial);
  const { showSource, showStructured } = useDataViewState.getState();
  const header = useCsvHeaderStore((s) => s.noHeader[filePath] !== true);
  const setNoHeader = useCsvHeaderStore((s) => s.setNoHeader);

  const table = useCsvTable(text, filePath, partial, header, scale);
  const { doc, dataRows, readOnly, reading } = table;
  const rowHeight = ROW_HEIGHT_PX * scale;
  const gutter = gutterWidth(dataRows, scale);
  const body = useRef<HTMLDivElement>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const virt = useRowWindow(body, dataRows, rowHeight, OVERSCAN_ROWS, doc !== null && !textView);
  const g = useGridEditing(table, commit, gridRef, (row) => virt.scrollToIndex(row));
  const [menu, setMenu] = useState<Menu | null>(null);
  const find = useCellFind(g, virt);
  const finder: FindController = find.controller;
  const openRowMenu = (e: MouseEvent, row: number) => setMenu({ x: e.clientX, y: e.clientY, kind: "row", row });
  const rowActions = useGridRowActions(g, openRowMenu);
  const renameHeader = (col: number) => {
    if (header && !readOnly) g.renameAt(col);
  };

  const columnCount = doc ? doc.index.columnCount : 0;
  const meta = useMemo(
    () => csvMeta({ textView, text, reading, dataRows, columnCount, tooLarge: table.tooLarge }),
    [textView, text, reading, dataRows, columnCount, table.tooLarge],
  );
  const onSwitch = useCallback(
    (t: boolean) => (t ? showSource(filePath) : showStructured(filePath)),
    [showSource, showStructured, filePath],
  );
  const menuItems = (m: Menu) =>
    m.kind === "row" ? rowMenuItems(g, m.row) : columnMenuItems(g, m.col, header, (on) => setNoHeader(filePath, !on));

  return (
    <DataViewFrame
      className="data-view data-view--csv"
      style={{ ["--line-gutter" as string]: `${gutter}px` }}
      title={{ name: displayName ?? baseName(filePath), meta, mtimeMs: mtime, structuredLabel: "Table", onSwitch }}
      textView={textView}
      partial={partial}
      source={
        <SourcePane
          filePath={filePath}
          content={text}
          active={active}
          source={{ kind: "csv", delimiter: table.dialect.delimiter, header }}
        />
      }
      overlays={
        <>
          <JumpControl body={body} active={active} />
          <FindOverlay filePath={filePath} active={active} controller={finder} />
        </>
      }
      menu={
        menu ? (
          <ContextMenu
            x={menu.x}
            y={menu.y}
            items={menuItems(menu)}
            onClose={() => setMenu(null)}
            onBackdropDoubleClick={() => {
              if (menu.kind === "column") renameHeader(menu.col);
              setMenu(null);
            }}
          />
        ) : null
      }
    >
      <CsvGrid
        grid={g}
        gridRef={gridRef}
        body={body}
        virt={virt}
        header={header}
        rowHeight={rowHeight}
        gutter={gutter}
        rowMatches={find.rowMatches}
        actions={rowActions}
        undoKey={(e) => fileUndoOnKey(e, filePath, textRef)}
        onFileUndo={(redo) => fileUndo(filePath, textRef, redo)}
        openColumnMenu={(e, col) => setMenu({ x: e.clientX, y: e.clientY, kind: "column", col })}
        onHeaderDoubleClick={(col) => {
          setMenu(null);
          renameHeader(col);
        }}
      />
    </DataViewFrame>
  );
}
