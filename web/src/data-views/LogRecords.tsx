// The log's scroller and the records drawn in the band around its view, each
// at its offset; those that can change height are measured.
import type { MouseEvent, RefObject } from "react";
import { recordText } from "./jsonl/recordIndex";
import type { LogRecordsData } from "./jsonl/useLogRecords";
import type { RecordLayout } from "./jsonl/useRecordLayout";
import { LogRecord } from "./LogRecord";

export interface RecordActions {
  toggle(line: number): void;
  openMenu(e: MouseEvent, record: number): void;
  showSource(line: number): void;
  commit(record: number, next: string): void;
}

interface Props {
  body: RefObject<HTMLDivElement | null>;
  text: string;
  log: LogRecordsData;
  layout: RecordLayout;
  // The scroller's handler, and the records arrived since the view opened
  // (the last one then grows a note).
  live: { onScroll(): void; arrived: number };
  // Find matches by display position: whether each is the current one.
  matchOf: Map<number, boolean>;
  expanded: number | null;
  newestFirst: boolean;
  partial: boolean;
  actions: RecordActions;
}

export function LogRecords(p: Props) {
  const { text, layout, matchOf, expanded, newestFirst, partial, actions } = p;
  const { index, summary, counts, timed } = p.log;
  const { arrived } = p.live;
  const rows = [];
  for (let d = layout.firstShown; d < layout.lastShown; d++) {
    const i = layout.recordAt(d);
    const s = summary(i);
    const line = index.lines[i]!;
    const last = i === index.count - 1 && !partial;
    const measured = !s.ok || expanded === line || (last && arrived > 0) || layout.isMeasured(line);
    rows.push(
      <LogRecord
        key={line}
        line={line}
        summary={s}
        top={layout.offsets[d]!}
        last={last}
        match={matchOf.get(d)}
        expanded={expanded === line}
        live={last && arrived > 0 && !newestFirst}
        measureRef={measured ? layout.measure(line) : undefined}
        recordText={() => recordText(text, index, i)}
        onToggle={() => actions.toggle(line)}
        openMenu={(e) => actions.openMenu(e, i)}
        onShowSource={() => actions.showSource(line)}
        commit={(next) => actions.commit(i, next)}
      />,
    );
  }
  return (
    <div className="data-log__body" ref={p.body} onScroll={p.live.onScroll}>
      {index.count === 0 ? (
        <p className="data-view__state">No records yet.</p>
      ) : (
        <div className="data-log" data-untimed={!timed || undefined} data-unlevelled={!counts.levelled || undefined}>
          <div className="data-log__inner" style={{ height: layout.offsets[index.count] }}>
            {rows}
          </div>
        </div>
      )}
    </div>
  );
}
