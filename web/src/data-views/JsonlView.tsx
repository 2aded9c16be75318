// A JSON Lines log as records: time, level and message per line, broken lines
// shown in place, only the records near the visible area in the page, and the
// live end followed while the log grows.
import { useCallback, useMemo, useRef, useState } from "react";
import { ContextMenu } from "../editor/interactions/ContextMenu";
import type { FindController } from "../editor/interactions/find/findStore";
import { useLayoutStore } from "../stores/layout";
import type { DataViewProps } from "./CsvView";
import { fileUndoOnKey, useDataText, useDataViewState, useFileMtime, useTakeExternal } from "./dataText";
import { DataTitle } from "./DataTitle";
import { FindOverlay } from "../editor/interactions/find/FindOverlay";
import { JumpControl } from "./JumpControl";
import { isTimed, levelCounts } from "./jsonl/logCounts";
import { logMeta } from "./jsonl/logMeta";
import { oneLine } from "./jsonl/oneLine";
import { buildRecordIndex, recordText, replaceRecord } from "./jsonl/recordIndex";
import { recordMenuItems } from "./jsonl/recordMenu";
import { SummaryCache } from "./jsonl/summary";
import { useLiveEnd } from "./jsonl/useLiveEnd";
import { useRecordLayout } from "./jsonl/useRecordLayout";
import { LogRecord } from "./LogRecord";
import { ROW_HEIGHT_PX } from "./rowHeight";
import { SourcePane } from "./SourcePane";
import { SourceHandleContext } from "../source-editor/sourceHandle";
import { useMatchFind } from "./useMatchFind";
import "./dataViews.css";

const baseName = (p: string) => p.slice(p.lastIndexOf("/") + 1);
// A focused field undoes its own typing first; it lets go of the focus when it has none.
const inFocusedField = (t: HTMLElement) =>
  (t.tagName === "INPUT" || t.tagName === "TEXTAREA") && t === document.activeElement;

export function JsonlView({ filePath, workspacePath, content, active, displayName, partial = false }: DataViewProps) {
  const data = useDataText(filePath, content, partial);
  const { text, textRef } = data;
  // A head of the file shows, read only, until the whole is in.
  const editable = !partial;
  const commit = (next: string) => {
    if (editable) data.commit(next);
  };
  const textView = useDataViewState((s) => s.textView[filePath] === true);
  const newestFirst = useDataViewState((s) => s.newestFirst[filePath] === true);
  const { showSource, showStructured, toggleNewestFirst } = useDataViewState.getState();
  const mtime = useFileMtime(workspacePath, filePath);
  const scale = useLayoutStore((s) => s.textScales[filePath] ?? 1);
  useTakeExternal(filePath, !textView);

  // A head's records end at its last line break: the line the cut runs through is left out.
  const index = useMemo(
    () => buildRecordIndex(partial ? text.slice(0, text.lastIndexOf("\n") + 1) : text),
    [text, partial],
  );
  const summaries = useMemo(() => {
    void index;
    return new SummaryCache();
  }, [index]);
  const summary = useCallback(
    (i: number) => summaries.get(i, () => recordText(text, index, i)),
    [summaries, text, index],
  );
  const counts = useMemo(() => levelCounts(text, index), [text, index]);
  const timed = useMemo(() => isTimed(index, summary), [index, summary]);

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
    search: (query, caseSensitive) => {
      const q = caseSensitive ? query : query.toLowerCase();
      const list: number[] = [];
      for (let d = 0; d < index.count; d++) {
        const line = recordText(text, index, layout.recordAt(d));
        if ((caseSensitive ? line : line.toLowerCase()).includes(q)) list.push(d);
      }
      return list;
    },
    reveal: (d) => layout.scrollToRecord(d),
  });
  const finder: FindController = find.controller;
  const { matches } = find;
  const matchOf = useMemo(() => new Map(matches.list.map((d, k) => [d, k === matches.current])), [matches]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (textView || !editable || inFocusedField(e.target as HTMLElement)) return;
    fileUndoOnKey(e, filePath, textRef);
  };

  const rows = [];
  for (let d = layout.firstShown; d < layout.lastShown; d++) {
    const i = layout.recordAt(d);
    const s = summary(i);
    const line = index.lines[i]!;
    const last = i === index.count - 1 && !partial;
    const measured = !s.ok || expanded === line || (last && live.arrived > 0) || layout.isMeasured(line);
    rows.push(
      <LogRecord
        key={line}
        line={line}
        summary={s}
        top={layout.offsets[d]!}
        last={last}
        match={matchOf.get(d)}
        expanded={expanded === line}
        live={last && live.arrived > 0 && !newestFirst}
        measureRef={measured ? layout.measure(line) : undefined}
        recordText={() => recordText(text, index, i)}
        onToggle={() => setExpanded((x) => (x === line ? null : line))}
        openMenu={(e) => setMenu({ x: e.clientX, y: e.clientY, record: i })}
        onShowSource={() => showSource(filePath, line)}
        commit={(next) => commit(replaceRecord(textRef.current, index, i, oneLine(next)))}
      />,
    );
  }
  const meta = logMeta(index.count, textView, partial, counts.errors, counts.warnings);
  const menuInput = { index, textRef, commit, showSource: (line: number) => showSource(filePath, line) };

  return (
    <SourceHandleContext.Provider value={noHandle}>
      <div className="data-view data-view--jsonl" onKeyDown={onKeyDown}>
        <DataTitle
          name={displayName ?? baseName(filePath)}
          meta={meta}
          mtimeMs={mtime}
          structuredLabel="Records"
          textView={textView}
          onSwitch={(t) => (t ? showSource(filePath) : showStructured(filePath))}
          actions={
            !textView ? (
              <button type="button" onClick={() => toggleNewestFirst(filePath)}>
                {newestFirst ? "Newest first" : "Oldest first"}
              </button>
            ) : null
          }
        />
        {textView && partial ? (
          <p className="data-view__state">Loading...</p>
        ) : textView ? (
          <SourcePane filePath={filePath} content={text} active={active} source={{ kind: "jsonl", measure: "log" }} />
        ) : (
          <div className="data-log__body" ref={body} onScroll={live.onScroll}>
            {index.count === 0 ? (
              <p className="data-view__state">No records yet.</p>
            ) : (
              <div
                className="data-log"
                data-untimed={!timed || undefined}
                data-unlevelled={!counts.levelled || undefined}
              >
                <div className="data-log__inner" style={{ height: layout.offsets[index.count] }}>
                  {rows}
                </div>
              </div>
            )}
          </div>
        )}
        {!textView ? <JumpControl body={body} active={active} newCount={live.away} onNew={live.jumpToNew} /> : null}
        {!textView ? <FindOverlay filePath={filePath} active={active} controller={finder} /> : null}
        {menu ? (
          <ContextMenu
            x={menu.x}
            y={menu.y}
            items={recordMenuItems(menuInput, menu.record)}
            onClose={() => setMenu(null)}
          />
        ) : null}
      </div>
    </SourceHandleContext.Provider>
  );
}

const noHandle = () => {};
