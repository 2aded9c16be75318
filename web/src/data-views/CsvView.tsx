// Delimited text as a grid: only the visible rows are in the page, every edit
// replaces exactly the characters of what it changes.
import { useCallback, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { ContextMenu, type ContextMenuItem } from "../shared/ContextMenu";
import type { FindController, MatchInfo } from "../stores/findBar";
import { hasPrimaryModifier } from "../shared/keys";
import { useCsvHeaderStore } from "../stores/csvHeader";
import { useLayoutStore } from "../stores/layout";
import { quotedLineBreak, sniffDialect } from "./csv/dialect";
import {
  deleteColumn,
  deleteRow,
  insertColumn,
  insertRow,
  pasteBlock,
  pastedBlock,
  renameColumn,
  setCell,
  type CsvDoc,
} from "./csv/edits";
import { editedValue, fieldLineBreak, shownValue } from "./csv/fieldBreaks";
import { RowCache, type CsvCell } from "./csv/rowIndex";
import { columnLetters, columnWidth, gutterWidth, numericColumns, STATS_ROWS, WIDTH_ROWS } from "./csv/stats";
import { useRowIndex } from "./csv/useRowIndex";
import { useRowWindow } from "./csv/useRowWindow";
import { fileUndo, plural, useDataText, useDataViewState, useFileMtime, useTakeExternal } from "./dataText";
import { DataTitle } from "./DataTitle";
import { FindOverlay } from "../find-bar/FindOverlay";
import { GridRow, type GridRowActions } from "./GridRow";
import { JumpControl } from "./JumpControl";
import { SourcePane } from "./SourcePane";
import { SourceHandleContext } from "../source-editor/sourceHandle";
import { CellEditor } from "./CellEditor";
import "./dataViews.css";

export const READ_ONLY_CHARS = 52_428_800;
const ROW_BLOCK = 1024;

export interface DataViewProps {
  filePath: string;
  workspacePath: string;
  content: string;
  active: boolean;
  displayName?: string;
  // `content` is the file's head: shown read only until the whole is in.
  partial?: boolean;
}

interface Pos {
  row: number;
  col: number;
}

interface Editing extends Pos {
  // What the editor shows, and the field's value when the edit began.
  text: string;
  raw: string;
  header?: boolean;
}

type Menu = { x: number; y: number; kind: "row"; row: number } | { x: number; y: number; kind: "column"; col: number };

const baseName = (p: string) => p.slice(p.lastIndexOf("/") + 1);
const lineCount = (text: string) =>
  text === "" ? 0 : 1 + (text.match(/\r\n|\r|\n/g)?.length ?? 0) - (/(\r\n|\r|\n)$/.test(text) ? 1 : 0);

export function CsvView({ filePath, workspacePath, content, active, displayName, partial = false }: DataViewProps) {
  const { text, commit, textRef } = useDataText(filePath, content, partial);
  const textView = useDataViewState((s) => s.textView[filePath] === true);
  const { showSource, showStructured } = useDataViewState.getState();
  const mtime = useFileMtime(workspacePath, filePath);
  const scale = useLayoutStore((s) => s.textScales[filePath] ?? 1);
  const header = useCsvHeaderStore((s) => s.noHeader[filePath] !== true);
  const setNoHeader = useCsvHeaderStore((s) => s.setNoHeader);
  useTakeExternal(filePath, !textView);

  const dialect = useMemo(() => sniffDialect(text, filePath), [text, filePath]);
  const shownIndex = useRowIndex(text, dialect.delimiter, partial);
  const index = shownIndex?.index ?? null;
  const reading = partial || shownIndex?.partial === true;
  const readOnly = reading || text.length > READ_ONLY_CHARS;
  const doc: CsvDoc | null = useMemo(() => (index ? { text, index, dialect } : null), [text, index, dialect]);
  const rows = useMemo(
    () => (doc ? new RowCache(doc.text, doc.index, dialect.delimiter) : null),
    [doc, dialect.delimiter],
  );
  const first = header ? 1 : 0;
  const dataRows = doc ? Math.max(0, doc.index.rowCount - first) : 0;
  const columns = doc ? Math.max(1, doc.index.columnCount) : 1;

  const labels = useMemo(() => {
    const out: string[] = [];
    const head = header && rows && doc && doc.index.rowCount > 0 ? rows.row(0) : [];
    for (let c = 0; c < columns; c++) out.push(header ? (head[c]?.value ?? "") : columnLetters(c));
    return out;
  }, [rows, doc, header, columns]);

  const { numeric, widths } = useMemo(() => {
    const sample: CsvCell[][] = [];
    if (rows) for (let r = 0; r < Math.min(dataRows, STATS_ROWS); r++) sample.push(rows.row(r + first));
    const numeric = numericColumns(sample, columns);
    const widths = labels.map((label, c) =>
      columnWidth(
        label,
        sample.slice(0, WIDTH_ROWS).map((row) => row[c]?.value ?? ""),
        scale,
      ),
    );
    return { numeric, widths };
  }, [rows, dataRows, first, columns, labels, scale]);

  const rowHeight = 36 * scale;
  const gutter = gutterWidth(dataRows, scale);
  const body = useRef<HTMLDivElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const headRef = useRef<HTMLDivElement>(null);
  // A few rows of overscan: a fast scroll brings in whole views of new rows
  // at each frame anyway, and every row drawn is laid out again.
  const virt = useRowWindow(body, dataRows, rowHeight, 4, doc !== null && !textView);

  const [selected, setSelected] = useState<Pos | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  const [matches, setMatches] = useState<{ list: Pos[]; current: number }>({
    list: [],
    current: -1,
  });

  const clamp = useCallback(
    (p: Pos): Pos => ({
      row: Math.max(0, Math.min(dataRows - 1, p.row)),
      col: Math.max(0, Math.min(columns - 1, p.col)),
    }),
    [dataRows, columns],
  );
  const valueAt = (p: Pos) => rows?.row(p.row + first)[p.col]?.value ?? "";
  const select = (p: Pos | null) => {
    setSelected(p);
    if (p) virt.scrollToIndex(p.row);
  };
  const focusGrid = () => grid.current?.focus({ preventScroll: true });

  const apply = (make: (d: CsvDoc) => string) => {
    if (!doc || readOnly) return;
    commit(make(doc));
  };
  const commitEdit = (e: Editing, move?: Pos) => {
    setEditing(null);
    const value = editedValue(e.raw, e.text, fieldLineBreak(e.raw, quotedLineBreak(text), dialect.newline));
    if (value !== e.raw) {
      if (e.header) apply((d) => renameColumn(d, e.col, value));
      else apply((d) => setCell(d, e.row + first, e.col, value));
    }
    if (move) select(clamp(move));
    focusGrid();
  };
  const startEdit = (p: Pos, initial?: string) => {
    if (readOnly) return;
    setSelected(p);
    const raw = valueAt(p);
    setEditing({ ...p, raw, text: initial ?? shownValue(raw) });
  };
  const renameAt = (col: number) => {
    const raw = labels[col] ?? "";
    setEditing({ row: -1, col, raw, text: shownValue(raw), header: true });
  };

  const insertRowAt = (dataRow: number) => {
    apply((d) => insertRow(d, dataRow + first));
    select({ row: dataRow, col: selected?.col ?? 0 });
  };
  const insertColumnAt = (col: number) => apply((d) => insertColumn(d, col));

  const onGridKey = (e: ReactKeyboardEvent<HTMLDivElement>) => {
    if (editing || e.target !== grid.current) return;
    const mod = hasPrimaryModifier(e.nativeEvent);
    if (mod && e.key.toLowerCase() === "z" && !readOnly) {
      e.preventDefault();
      fileUndo(filePath, textRef, e.shiftKey);
      return;
    }
    if (!selected) return;
    const at = selected;
    const stop = () => e.preventDefault();
    if (mod && !readOnly) {
      if (e.key === "Enter") return (stop(), insertRowAt(e.shiftKey ? at.row : at.row + 1));
      if (e.key === "Backspace" && e.altKey) return (stop(), apply((d) => deleteColumn(d, at.col)));
      if (e.key === "Backspace") return (stop(), apply((d) => deleteRow(d, at.row + first)));
      if (e.altKey && e.key === "ArrowLeft") return (stop(), insertColumnAt(at.col));
      if (e.altKey && e.key === "ArrowRight") return (stop(), insertColumnAt(at.col + 1));
    }
    switch (e.key) {
      case "ArrowUp":
        return (stop(), select(clamp({ row: mod ? 0 : at.row - 1, col: at.col })));
      case "ArrowDown":
        return (stop(), select(clamp({ row: mod ? dataRows - 1 : at.row + 1, col: at.col })));
      case "ArrowLeft":
        return (stop(), select(clamp({ row: at.row, col: at.col - 1 })));
      case "ArrowRight":
        return (stop(), select(clamp({ row: at.row, col: at.col + 1 })));
      case "Tab":
        return (stop(), select(clamp({ row: at.row, col: at.col + (e.shiftKey ? -1 : 1) })));
      case "Enter":
      case "F2":
        return (stop(), startEdit(at));
      case "Backspace":
      case "Delete":
        stop();
        if (valueAt(at) !== "") apply((d) => setCell(d, at.row + first, at.col, ""));
        return;
      case "Escape":
        return (stop(), setSelected(null));
    }
    if (e.key.length === 1 && !mod && !e.altKey) {
      stop();
      startEdit(at, e.key);
    }
  };

  const onPaste = (e: React.ClipboardEvent) => {
    if (readOnly || !selected) return;
    const t = e.clipboardData.getData("text/plain");
    const block = pastedBlock(t, dialect.delimiter);
    if (editing) {
      if (!block || !block.some((r) => r.length > 1)) return;
      setEditing(null);
    }
    e.preventDefault();
    const at = editing ?? selected;
    if (block) apply((d) => pasteBlock(d, at.row + first, at.col, block));
    else apply((d) => setCell(d, at.row + first, at.col, t.replace(/\r?\n$/, "")));
  };

  // Find: cell values, in row and column order.
  const findRef = useRef<FindController | null>(null);
  const state = useRef({ doc, rows, first, selected, matches });
  state.current = { doc, rows, first, selected, matches };
  if (!findRef.current)
    findRef.current = {
      update(query, caseSensitive): MatchInfo {
        const { doc: d, rows: rc, first: f, selected: sel } = state.current;
        const list: Pos[] = [];
        if (query && d && rc) {
          const q = caseSensitive ? query : query.toLowerCase();
          const same = (v: string) => (caseSensitive ? v : v.toLowerCase()).includes(q);
          const candidates = candidateRows(d, query, caseSensitive);
          for (const r of candidates) {
            if (r < f) continue;
            rc.row(r).forEach((cell, c) => {
              if (same(cell.value)) list.push({ row: r - f, col: c });
            });
          }
        }
        let current = list.length ? 0 : -1;
        if (sel) {
          const k = list.findIndex((m) => m.row > sel.row || (m.row === sel.row && m.col >= sel.col));
          if (k >= 0) current = k;
        }
        setMatches({ list, current });
        if (current >= 0) virt.scrollToIndex(list[current]!.row, { align: "center" });
        return { currentIndex: current, total: list.length };
      },
      step(direction): MatchInfo {
        const { list, current } = state.current.matches;
        if (list.length === 0) return { currentIndex: -1, total: 0 };
        const next = (Math.max(0, current) + (current < 0 ? 0 : direction) + list.length) % list.length;
        setMatches({ list, current: next });
        setSelected(list[next]!);
        virt.scrollToIndex(list[next]!.row, { align: "center" });
        return { currentIndex: next, total: list.length };
      },
      clear(refocus) {
        setMatches({ list: [], current: -1 });
        if (refocus) focusGrid();
      },
    };
  const rowMatches = useMemo(() => {
    const m = new Map<number, Map<number, boolean>>();
    matches.list.forEach((p, k) => {
      let row = m.get(p.row);
      if (!row) m.set(p.row, (row = new Map()));
      row.set(p.col, k === matches.current);
    });
    return m;
  }, [matches]);

  const latest = {
    cellDown(e: React.MouseEvent, row: number, col: number) {
      e.preventDefault();
      focusGrid();
      if (readOnly) setSelected({ row, col });
      else startEdit({ row, col });
    },
    rowMenu(e: React.MouseEvent, row: number) {
      e.preventDefault();
      if (!readOnly) setMenu({ x: e.clientX, y: e.clientY, kind: "row", row });
    },
  };
  const latestRef = useRef(latest);
  latestRef.current = latest;
  const rowActions = useMemo<GridRowActions>(
    () => ({
      cellDown: (e, row, col) => latestRef.current.cellDown(e, row, col),
      rowMenu: (e, row) => latestRef.current.rowMenu(e, row),
    }),
    [],
  );

  const setHandle = useCallback(() => {}, []);
  const columnCount = doc ? doc.index.columnCount : 0;
  const tooLarge = text.length > READ_ONLY_CHARS;
  const meta = useMemo(
    () =>
      textView
        ? plural(lineCount(text), "line", "lines")
        : reading
          ? `${plural(dataRows, "row", "rows")} so far · reading the rest of the file`
          : `${plural(dataRows, "row", "rows")} · ${plural(columnCount, "column", "columns")}${tooLarge ? " · read only, too large to edit here" : ""}`,
    [textView, text, reading, dataRows, columnCount, tooLarge],
  );
  const onSwitch = useCallback(
    (t: boolean) => (t ? showSource(filePath) : showStructured(filePath)),
    [showSource, showStructured, filePath],
  );

  const rowMenu = (row: number): ContextMenuItem[] => [
    {
      label: "Insert row above",
      shortcut: "⇧⌘↵",
      action: () => insertRowAt(row),
    },
    {
      label: "Insert row below",
      shortcut: "⌘↵",
      action: () => insertRowAt(row + 1),
    },
    { divider: true },
    {
      label: "Delete row",
      shortcut: "⌘⌫",
      action: () => apply((d) => deleteRow(d, row + first)),
    },
  ];
  const headerToggle: ContextMenuItem = {
    label: "First row is a header",
    checked: header,
    action: () => setNoHeader(filePath, header),
  };
  const columnMenu = (col: number): ContextMenuItem[] =>
    readOnly
      ? [headerToggle]
      : [
          ...(header
            ? [
                {
                  label: "Rename column",
                  action: () => renameAt(col),
                },
                { divider: true } as const,
              ]
            : []),
          {
            label: "Insert column left",
            shortcut: "⌥⌘←",
            action: () => insertColumnAt(col),
          },
          {
            label: "Insert column right",
            shortcut: "⌥⌘→",
            action: () => insertColumnAt(col + 1),
          },
          { divider: true },
          {
            label: "Delete column",
            shortcut: "⌥⌘⌫",
            action: () => apply((d) => deleteColumn(d, col)),
          },
          { divider: true },
          headerToggle,
        ];

  const editor = (e: Editing) => (
    <CellEditor
      value={e.text}
      label={e.header ? "Column name" : "Cell value"}
      onValue={(text) => setEditing({ ...e, text })}
      onFileUndo={(redo) => fileUndo(filePath, textRef, redo)}
      onCancel={() => {
        setEditing(null);
        focusGrid();
      }}
      onCommit={(move) => {
        if (!move || e.header) return commitEdit(e);
        const to =
          move === "down" ? { row: e.row + 1, col: e.col } : { row: e.row, col: e.col + (move === "left" ? -1 : 1) };
        commitEdit(e, to);
      }}
    />
  );

  const totalWidth = gutter + widths.reduce((a, b) => a + b, 0);
  // Every row lays its cells out on the grid's one column template.
  const template = `${gutter}px ${widths.map((w, c) => (c === columns - 1 ? `minmax(${w}px, 1fr)` : `${w}px`)).join(" ")}`;
  // Rows are placed within blocks of rows, so a row keeps its place (and is
  // not drawn again) while the view scrolls within its block.
  const block = Math.floor(virt.rows.first / ROW_BLOCK) * ROW_BLOCK;

  return (
    <SourceHandleContext.Provider value={setHandle}>
      <div className="data-view data-view--csv" style={{ ["--line-gutter" as string]: `${gutter}px` }}>
        <DataTitle
          name={displayName ?? baseName(filePath)}
          meta={meta}
          mtimeMs={mtime}
          structuredLabel="Table"
          textView={textView}
          onSwitch={onSwitch}
        />
        {textView && partial ? (
          <p className="data-view__state">Loading...</p>
        ) : textView ? (
          <SourcePane
            filePath={filePath}
            content={text}
            active={active}
            source={{ kind: "csv", delimiter: dialect.delimiter, header }}
          />
        ) : (
          <div
            ref={grid}
            role="grid"
            tabIndex={0}
            className="data-grid"
            style={{ ["--grid-columns" as string]: template }}
            aria-rowcount={dataRows + 1}
            aria-colcount={columns}
            aria-readonly={readOnly || undefined}
            onKeyDown={onGridKey}
            onPaste={onPaste}
            onFocus={(e) => {
              if (e.target === grid.current && !selected && dataRows > 0 && !e.currentTarget.matches(":active"))
                setSelected({ row: 0, col: 0 });
            }}
          >
            {!doc ? (
              <p className="data-view__state">Loading...</p>
            ) : (
              <>
                {/* The header stays outside the scroller: a sticky header repaints every row on each scroll. */}
                <div className="data-grid__head-clip">
                  <div
                    ref={headRef}
                    className="data-grid__head"
                    role="row"
                    data-letters={header ? undefined : "true"}
                    style={{ height: rowHeight, minWidth: totalWidth }}
                  >
                    <div className="data-grid__corner" />
                    {labels.map((label, c) => (
                      <div
                        key={c}
                        role="columnheader"
                        className="data-grid__header"
                        data-editing={(editing?.header && editing.col === c) || undefined}
                        data-numeric={numeric[c] || undefined}
                        onClick={(e) =>
                          setMenu({
                            x: e.clientX,
                            y: e.clientY,
                            kind: "column",
                            col: c,
                          })
                        }
                        onContextMenu={(e) => {
                          e.preventDefault();
                          setMenu({
                            x: e.clientX,
                            y: e.clientY,
                            kind: "column",
                            col: c,
                          });
                        }}
                        onDoubleClick={() => {
                          setMenu(null);
                          if (header && !readOnly) renameAt(c);
                        }}
                      >
                        {editing?.header && editing.col === c ? editor(editing) : label}
                      </div>
                    ))}
                  </div>
                </div>
                <div
                  className="data-grid__body"
                  ref={body}
                  data-partial={reading || undefined}
                  onScroll={(e) => {
                    if (headRef.current)
                      headRef.current.style.transform = `translateX(${-e.currentTarget.scrollLeft}px)`;
                  }}
                >
                  <div
                    className="data-grid__rows"
                    role="rowgroup"
                    style={{
                      minWidth: totalWidth,
                      height: virt.height,
                    }}
                  >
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
                            actions={rowActions}
                          />
                        );
                      })}
                    </div>
                  </div>
                  {!readOnly ? (
                    <button
                      type="button"
                      className="data-grid__new-row"
                      onClick={() => {
                        apply((d) => insertRow(d, d.index.rowCount));
                        setEditing({ row: dataRows, col: 0, text: "", raw: "" });
                        setSelected({ row: dataRows, col: 0 });
                        virt.scrollToIndex(dataRows);
                      }}
                    >
                      New row
                    </button>
                  ) : null}
                </div>
              </>
            )}
          </div>
        )}
        {!textView ? <JumpControl body={body} active={active} /> : null}
        {!textView ? <FindOverlay filePath={filePath} active={active} controller={findRef.current} /> : null}
        {menu ? (
          <ContextMenu
            x={menu.x}
            y={menu.y}
            items={menu.kind === "row" ? rowMenu(menu.row) : columnMenu(menu.col)}
            onClose={() => setMenu(null)}
            onBackdropDoubleClick={() => {
              if (menu.kind === "column" && header && !readOnly) renameAt(menu.col);
              setMenu(null);
            }}
          />
        ) : null}
      </div>
    </SourceHandleContext.Provider>
  );
}

const drawnIndexes = (first: number, end: number) =>
  Array.from({ length: Math.max(0, end - first) }, (_, k) => first + k);

// Rows that may hold a hit: found on a lower-cased copy of the text, or every
// row when the query holds a quote (quoting changes what the text shows).
function candidateRows(doc: CsvDoc, query: string, caseSensitive: boolean): number[] {
  const { index, text } = doc;
  const all = () => Array.from({ length: index.rowCount }, (_, i) => i);
  if (query.includes('"')) return all();
  let hay = text;
  let needle = query;
  if (!caseSensitive) {
    hay = text.toLowerCase();
    needle = query.toLowerCase();
    if (hay.length !== text.length) return all();
  }
  const out: number[] = [];
  let row = 0;
  for (let i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + 1)) {
    while (row < index.rowCount && index.nexts[row]! <= i) row++;
    if (row >= index.rowCount) break;
    if (out[out.length - 1] !== row) out.push(row);
    i = Math.max(i, index.nexts[row]! - 1);
  }
  return out;
}
