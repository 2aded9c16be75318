// One record of the log: its line number, time, level and message, a broken
// line's notice in place, and its fields when it is expanded.
import type { MouseEvent } from "react";
import { plural } from "./dataText";
import { FieldEditor } from "./FieldEditor";
import type { Level, RecordSummary } from "./jsonl/summary";

const LEVEL_NAMES: Record<Level, string> = {
  debug: "Debug",
  info: "Info",
  warning: "Warning",
  error: "Error",
  none: "",
};

interface Props {
  line: number;
  summary: RecordSummary;
  top: number;
  // The file's last record, which may still be being written.
  last: boolean;
  // Whether it is the current find match; undefined when it is none.
  match: boolean | undefined;
  expanded: boolean;
  // The live end's note under the last record.
  live: boolean;
  measureRef: ((el: HTMLDivElement | null) => void) | undefined;
  recordText(): string;
  onToggle(): void;
  openMenu(e: MouseEvent): void;
  onShowSource(): void;
  commit(next: string): void;
}

export function LogRecord(p: Props) {
  const { line, summary: s } = p;
  return (
    <div
      ref={p.measureRef}
      className="data-log__record"
      data-line={line}
      data-broken={!s.ok || undefined}
      data-match={p.match !== undefined || undefined}
      data-match-current={p.match === true || undefined}
      style={{ top: p.top }}
    >
      <div
        className="data-log__line"
        onClick={() => s.fieldCount > 0 && s.root && p.onToggle()}
        onContextMenu={(e) => {
          e.preventDefault();
          p.openMenu(e);
        }}
      >
        <span className="data-log__no">{line}</span>
        <button
          type="button"
          className="data-log__menu"
          aria-label={`Line ${line} options`}
          onClick={(e) => {
            e.stopPropagation();
            p.openMenu(e);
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
          {p.last
            ? "This line was cut off before it finished. The rest of the log is fine."
            : "This line isn’t valid JSON. The rest of the log is fine."}{" "}
          <button type="button" className="data-button" onClick={p.onShowSource}>
            Show in source
          </button>
          <pre>{s.message}</pre>
        </div>
      ) : null}
      {p.expanded && s.root ? (
        <div className="data-log__fields">
          <FieldEditor root={s.root} commit={p.commit} textRef={{ current: p.recordText() }} />
        </div>
      ) : null}
      {p.live ? <div className="data-log__live">Showing new records as they arrive</div> : null}
    </div>
  );
}
