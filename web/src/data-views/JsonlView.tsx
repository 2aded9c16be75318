// A JSON Lines log as records: time, level and message per line, broken lines
// shown in place, only the records near the visible area in the page, and the
// live end followed while the log grows.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { ContextMenu, type ContextMenuItem } from "../shared/ContextMenu";
import type { FindController, MatchInfo } from "../stores/findBar";
import { logWarn } from "../shared/log";
import { useLayoutStore } from "../stores/layout";
import type { DataViewProps } from "./CsvView";
import { fileUndo, plural, useDataText, useDataViewState, useFileMtime, useTakeExternal } from "./dataText";
import { DataTitle } from "./DataTitle";
import { FieldEditor } from "./FieldEditor";
import { FindOverlay } from "../find-bar/FindOverlay";
import { readJson, type JsonNode } from "./json/reader";
import { JumpControl } from "./JumpControl";
import { buildRecordIndex, deleteRecord, recordText, replaceRecord } from "./jsonl/recordIndex";
import { quickLevel, SummaryCache, type Level } from "./jsonl/summary";
import { SourcePane } from "./SourcePane";
import { SourceHandleContext } from "../source-editor/sourceHandle";
import "./dataViews.css";

const BAND_PX = 600;
const LIVE_PX = 8;
const TIMED_PROBE = 64;
const LEVEL_NAMES: Record<Level, string> = {
  debug: "Debug",
  info: "Info",
  warning: "Warning",
  error: "Error",
  none: "",
};
const baseName = (p: string) => p.slice(p.lastIndexOf("/") + 1);

// A record line written back: one line, compact when it reads.
function compactNode(text: string, node: JsonNode): string {
  if (node.type === "object")
    return `{${node.children.map((c) => `${text.slice(c.keyStart, c.keyEnd)}: ${compactNode(text, c)}`).join(", ")}}`;
  if (node.type === "array") return `[${node.children.map((c) => compactNode(text, c)).join(", ")}]`;
  return text.slice(node.start, node.end);
}
export function oneLine(line: string): string {
  if (!/[\r\n]/.test(line)) return line;
  const r = readJson(line);
  return r.ok ? compactNode(line, r.root) : line.replace(/\r\n|\r|\n/g, " ");
}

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
  const counts = useMemo(() => {
    let errors = 0;
    let warnings = 0;
    let levelled = false;
    for (let i = 0; i < index.count; i++) {
      const l = quickLevel(recordText(text, index, i));
      if (l === "error") errors++;
      else if (l === "warning") warnings++;
      if (l !== "none") levelled = true;
    }
    return { errors, warnings, levelled };
  }, [text, index]);
  const timed = useMemo(() => {
    for (let i = 0; i < Math.min(TIMED_PROBE, index.count); i++) if (summary(i).time) return true;
    return false;
  }, [index, summary]);

  // Layout by cumulative heights; measured heights kept by line number.
  const rowHeight = 36 * scale;
  const measured = useRef(new Map<number, number>());
  const [measureTick, setMeasureTick] = useState(0);
  useEffect(() => {
    measured.current.clear();
    setMeasureTick((t) => t + 1);
  }, [scale]);
  const recordAt = useCallback((d: number) => (newestFirst ? index.count - 1 - d : d), [newestFirst, index.count]);
  const offsets = useMemo(() => {
    void measureTick;
    const out = new Float64Array(index.count + 1);
    for (let d = 0; d < index.count; d++)
      out[d + 1] = out[d]! + (measured.current.get(index.lines[recordAt(d)]!) ?? rowHeight);
    return out;
  }, [index, rowHeight, recordAt, measureTick]);

  const body = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 800 });
  const [expanded, setExpanded] = useState<number | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; record: number } | null>(null);
  const [matches, setMatches] = useState<{ list: number[]; current: number }>({ list: [], current: -1 });

  // Following the live end.
  const atEnd = useRef(true);
  const prevCount = useRef(index.count);
  const shownHead = useRef(partial);
  const [arrived, setArrived] = useState(0);
  const [away, setAway] = useState(0);
  const onScroll = () => {
    const el = body.current;
    if (!el) return;
    setView({ top: el.scrollTop, height: el.clientHeight });
    atEnd.current = newestFirst ? el.scrollTop <= LIVE_PX : el.scrollHeight - el.clientHeight - el.scrollTop <= LIVE_PX;
    if (atEnd.current) setAway(0);
  };
  useLayoutEffect(() => {
    const el = body.current;
    const added = index.count - prevCount.current;
    prevCount.current = index.count;
    // The rest of a file whose head was shown is no new record.
    const wasHead = shownHead.current;
    shownHead.current = partial;
    if (!el || added <= 0 || wasHead) return;
    setArrived((a) => a + added);
    if (atEnd.current) el.scrollTop = newestFirst ? 0 : el.scrollHeight;
    else {
      if (newestFirst) el.scrollTop += rowHeight * added;
      setAway((a) => a + added);
    }
  }, [index.count, newestFirst, rowHeight, partial]);
  useLayoutEffect(() => {
    const el = body.current;
    if (el) setView({ top: el.scrollTop, height: el.clientHeight || 800 });
  }, [textView]);

  // Visible band.
  const firstShown = Math.max(0, upperBound(offsets, view.top - BAND_PX) - 1);
  const lastShown = Math.min(index.count, upperBound(offsets, view.top + view.height + BAND_PX));
  // Plain records keep the row height; only those that can grow are measured.
  const measure = (line: number) => (el: HTMLDivElement | null) => {
    if (!el) return;
    const h = el.getBoundingClientRect().height;
    const known = measured.current.get(line) ?? rowHeight;
    if (h > 0 && Math.abs(known - h) > 0.5) {
      measured.current.set(line, h);
      setMeasureTick((t) => t + 1);
    }
  };

  const scrollToRecord = (d: number) => {
    const el = body.current;
    if (el) el.scrollTop = Math.max(0, offsets[d]! - el.clientHeight / 3);
  };

  // Find over the raw lines, in display order.
  const state = useRef({ text, index, recordAt, matches, scrollToRecord });
  state.current = { text, index, recordAt, matches, scrollToRecord };
  const finder = useRef<FindController | null>(null);
  if (!finder.current)
    finder.current = {
      update(query, caseSensitive): MatchInfo {
        const { text: t, index: idx, recordAt: at } = state.current;
        const list: number[] = [];
        if (query) {
          const q = caseSensitive ? query : query.toLowerCase();
          for (let d = 0; d < idx.count; d++) {
            const line = recordText(t, idx, at(d));
            if ((caseSensitive ? line : line.toLowerCase()).includes(q)) list.push(d);
          }
        }
        const current = list.length ? 0 : -1;
        setMatches({ list, current });
        if (current >= 0) state.current.scrollToRecord(list[0]!);
        return { currentIndex: current, total: list.length };
      },
      step(direction): MatchInfo {
        const { list, current } = state.current.matches;
        if (!list.length) return { currentIndex: -1, total: 0 };
        const next = (current + direction + list.length) % list.length;
        setMatches({ list, current: next });
        state.current.scrollToRecord(list[next]!);
        return { currentIndex: next, total: list.length };
      },
      clear() {
        setMatches({ list: [], current: -1 });
      },
    };
  const matchOf = useMemo(() => new Map(matches.list.map((d, k) => [d, k === matches.current])), [matches]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (textView || !editable || !(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== "z") return;
    const t = e.target as HTMLElement;
    // A focused field undoes its own typing first; it lets go of the focus when it has none.
    if ((t.tagName === "INPUT" || t.tagName === "TEXTAREA") && t === document.activeElement) return;
    e.preventDefault();
    fileUndo(filePath, textRef, e.shiftKey);
  };

  const menuItems = (i: number): ContextMenuItem[] => [
    {
      label: "Copy as JSON",
      action: () =>
        void navigator.clipboard
          ?.writeText(recordText(textRef.current, index, i))
          .catch((err) => logWarn("copy failed", err)),
    },
    { label: "Show in source", action: () => showSource(filePath, index.lines[i]) },
    { divider: true },
    { label: "Delete record", action: () => commit(deleteRecord(textRef.current, index, i)) },
  ];

  const meta = textView
    ? plural(index.count, "record", "records")
    : partial
      ? `${plural(index.count, "record", "records")} so far · reading the rest of the file`
      : [
          plural(index.count, "record", "records"),
          counts.errors ? plural(counts.errors, "error", "errors") : "",
          counts.warnings ? plural(counts.warnings, "warning", "warnings") : "",
        ]
          .filter(Boolean)
          .join(" · ");

  const rows = [];
  for (let d = firstShown; d < lastShown; d++) {
    const i = recordAt(d);
    const s = summary(i);
    const line = index.lines[i]!;
    const last = i === index.count - 1 && !partial;
    const m = matchOf.get(d);
    rows.push(
      <div
        key={line}
        ref={
          !s.ok || expanded === line || (last && arrived > 0) || measured.current.has(line) ? measure(line) : undefined
        }
        className="data-log__record"
        data-line={line}
        data-broken={!s.ok || undefined}
        data-match={m !== undefined || undefined}
        data-match-current={m === true || undefined}
        style={{ top: offsets[d] }}
      >
        <div
          className="data-log__line"
          onClick={() => s.fieldCount > 0 && s.root && setExpanded((x) => (x === line ? null : line))}
          onContextMenu={(e) => {
            e.preventDefault();
            setMenu({ x: e.clientX, y: e.clientY, record: i });
          }}
        >
          <span className="data-log__no">{line}</span>
          <button
            type="button"
            className="data-log__menu"
            aria-label={`Line ${line} options`}
            onClick={(e) => {
              e.stopPropagation();
              setMenu({ x: e.clientX, y: e.clientY, record: i });
            }}
          >
            ⋯
          </button>
          <span className="data-log__time">{s.time ?? ""}</span>
          <span className="data-log__level" data-level={s.level}>
            {s.level !== "none" ? (
              <>
                <span className="data-log__dot" />
                {LEVEL_NAMES[s.level]}
              </>
            ) : null}
          </span>
          <span className="data-log__message">{s.ok ? s.message : ""}</span>
          <span className="data-log__count">{s.fieldCount > 0 ? plural(s.fieldCount, "field", "fields") : ""}</span>
        </div>
        {!s.ok ? (
          <div className="data-log__broken">
            {last
              ? "This line was cut off before it finished. The rest of the log is fine."
              : "This line isn’t valid JSON. The rest of the log is fine."}{" "}
            <button type="button" className="data-button" onClick={() => showSource(filePath, line)}>
              Show in source
            </button>
            <pre>{s.message}</pre>
          </div>
        ) : null}
        {expanded === line && s.root ? (
          <div className="data-log__fields">
            <FieldEditor
              root={s.root}
              commit={(next) => commit(replaceRecord(textRef.current, index, i, oneLine(next)))}
              textRef={{ current: recordText(text, index, i) }}
            />
          </div>
        ) : null}
        {last && arrived > 0 && !newestFirst ? (
          <div className="data-log__live">Showing new records as they arrive</div>
        ) : null}
      </div>,
    );
  }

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
          <div className="data-log__body" ref={body} onScroll={onScroll}>
            {index.count === 0 ? (
              <p className="data-view__state">No records yet.</p>
            ) : (
              <div
                className="data-log"
                data-untimed={!timed || undefined}
                data-unlevelled={!counts.levelled || undefined}
              >
                <div className="data-log__inner" style={{ height: offsets[index.count] }}>
                  {rows}
                </div>
              </div>
            )}
          </div>
        )}
        {!textView ? (
          <JumpControl
            body={body}
            active={active}
            newCount={away}
            onNew={() => {
              const el = body.current;
              if (el) el.scrollTop = newestFirst ? 0 : el.scrollHeight;
              setAway(0);
            }}
          />
        ) : null}
        {!textView ? <FindOverlay filePath={filePath} active={active} controller={finder.current} /> : null}
        {menu ? (
          <ContextMenu x={menu.x} y={menu.y} items={menuItems(menu.record)} onClose={() => setMenu(null)} />
        ) : null}
      </div>
    </SourceHandleContext.Provider>
  );
}

const noHandle = () => {};

// The first index whose offset is above y.
function upperBound(offsets: Float64Array, y: number): number {
  let lo = 0;
  let hi = offsets.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid]! <= y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
