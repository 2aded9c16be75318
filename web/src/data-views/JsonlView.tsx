// A JSON Lines log as records: time, level and message per line, broken lines
// shown in place, only the records near the visible area in the page, and the
// live end followed while the log grows.
import { useMemo, useRef, useState } from "react";
import { ContextMenu } from "../shared/ContextMenu";
import type { FindController } from "../stores/findBar";
import type { DataViewProps } from "./CsvView";
import { fileUndoOnKey, useDataViewState } from "./dataText";
import { DataViewFrame } from "./DataViewFrame";
import { FindOverlay } from "../find-bar/FindOverlay";
import { JumpControl } from "./JumpControl";
import { logMeta } from "./jsonl/logMeta";
import { oneLine } from "./jsonl/oneLine";
import { findRecords } from "./jsonl/findRecords";
import { replaceRecord } from "./jsonl/recordIndex";
import { recordMenuItems } from "./jsonl/recordMenu";
import { useLiveEnd } from "./jsonl/useLiveEnd";
import { useLogRecords } from "./jsonl/useLogRecords";
import { useRecordLayout } from "./jsonl/useRecordLayout";
import { LogRecords, type RecordActions } from "./LogRecords";
import { ROW_HEIGHT_PX } from "./rowHeight";
import { SourcePane } from "./SourcePane";
import { useDataViewFile } from "./useDataViewFile";
import { useMatchFind } from "./useMatchFind";
import "./dataViews.css";

const baseName = (p: string) => p.slice(p.lastIndexOf("/") + 1);
// A focused field undoes its own typing first; it lets go of the focus when it has none.
const inFocusedField = (t: HTMLElement) =>
  (t.tagName === "INPUT" || t.tagName === "TEXTAREA") && t === document.activeElement;

export function JsonlView({ filePath, workspacePath, content, active, displayName, partial = false }: DataViewProps) {
  const data = useDataViewFile(filePath, workspacePath, content, partial);
  const { text, textRef, textView, mtime, scale } = data;
  // A head of the file shows, read only, until the whole is in.
  const editable = !partial;
  const commit = (next: string) => {
    if (editable) data.commit(next);
  };
  const newestFirst = useDataViewState((s) => s.newestFirst[filePath] === true);
  const { showSource, showStructured, toggleNewestFirst } = useDataViewState.getState();

  const log = useLogRecords(text, partial);
  const { index, counts } = log;

  const rowHeight = ROW_HEIGHT_PX * scale;
  const body = useRef<HTMLDivElement>(null);
  const layout = useRecordLayout(index, newestFirst, rowHeight, body);
  const live = useLiveEnd({
    body,
    count: index.count,
    newestFirst,
    rowHeight,
    partial,
    textView,
    setView: layout.setView,
  });
  const [expanded, setExpanded] = useState<number | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; record: number } | null>(null);

  // Find over the raw lines, in display order.
  const find = useMatchFind<number>({
    search: (query, caseSensitive) => findRecords(text, index, layout.recordAt, query, caseSensitive),
    reveal: (d) => layout.scrollToRecord(d),
  });
  const finder: FindController = find.controller;
  const { matches } = find;
  const matchOf = useMemo(() => new Map(matches.list.map((d, k) => [d, k === matches.current])), [matches]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (textView || !editable || inFocusedField(e.target as HTMLElement)) return;
    fileUndoOnKey(e, filePath, textRef);
  };

  const actions: RecordActions = {
    toggle: (line) => setExpanded((x) => (x === line ? null : line)),
    openMenu: (e, record) => setMenu({ x: e.clientX, y: e.clientY, record }),
    showSource: (line) => showSource(filePath, line),
    commit: (i, next) => commit(replaceRecord(textRef.current, index, i, oneLine(next))),
  };
  const meta = logMeta(index.count, textView, partial, counts.errors, counts.warnings);
  const menuInput = { index, textRef, commit, showSource: actions.showSource };

  return (
    <DataViewFrame
      className="data-view data-view--jsonl"
      onKeyDown={onKeyDown}
      title={{
        name: displayName ?? baseName(filePath),
        meta,
        mtimeMs: mtime,
        structuredLabel: "Records",
        onSwitch: (t) => (t ? showSource(filePath) : showStructured(filePath)),
        actions: !textView ? (
          <button type="button" onClick={() => toggleNewestFirst(filePath)}>
            {newestFirst ? "Newest first" : "Oldest first"}
          </button>
        ) : null,
      }}
      textView={textView}
      partial={partial}
      source={
        <SourcePane filePath={filePath} content={text} active={active} source={{ kind: "jsonl", measure: "log" }} />
      }
      overlays={
        <>
          <JumpControl body={body} active={active} newCount={live.away} onNew={live.jumpToNew} />
          <FindOverlay filePath={filePath} active={active} controller={finder} />
        </>
      }
      menu={
        menu ? (
          <ContextMenu
            x={menu.x}
            y={menu.y}
            items={recordMenuItems(menuInput, menu.record)}
            onClose={() => setMenu(null)}
          />
        ) : null
      }
    >
      <LogRecords
        body={body}
        text={text}
        log={log}
        layout={layout}
        live={live}
        matchOf={matchOf}
        expanded={expanded}
        newestFirst={newestFirst}
        partial={partial}
        actions={actions}
      />
    </DataViewFrame>
  );
}
