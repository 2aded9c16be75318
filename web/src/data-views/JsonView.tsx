// A JSON file as fields. An unreadable file is shown with its mistake and a
// fix where there is one; nothing is written until the user acts.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { registerPendingEdits } from "../documents";
import { fileUndo, useDataText, useDataViewState, useFileMtime, useTakeExternal } from "./dataText";
import { DataTitle } from "./DataTitle";
import type { DataViewProps } from "./CsvView";
import { FieldEditor, countText } from "./FieldEditor";
import { formatJson } from "./json/edits";
import { readJson, type JsonReadError } from "./json/reader";
import { SourcePane } from "./SourcePane";
import { SourceHandleContext, type SourceHandle } from "../source-editor/sourceHandle";
import "./dataViews.css";

const baseName = (p: string) => p.slice(p.lastIndexOf("/") + 1);
const withoutPeriod = (s: string) => s.replace(/\.$/, "");
const applyEdit = (text: string, e: NonNullable<JsonReadError["edit"]>) =>
  text.slice(0, e.offset) + e.insert + text.slice(e.offset + e.remove);
const fixLabel = (e: JsonReadError) =>
  e.kind === "missing-comma" ? "Add the comma" : e.kind === "trailing-comma" ? "Remove the comma" : null;

export function mistakeBody(e: JsonReadError): string {
  const lead =
    e.kind === "missing-comma"
      ? `A comma is missing at the end of line ${e.line}`
      : e.kind === "trailing-comma"
        ? `There is one comma too many on line ${e.line}`
        : `${withoutPeriod(e.message)} (line ${e.line})`;
  return `${lead}, so Lirn can't show it as fields yet. Nothing has been changed.`;
}

export function sourceNotice(e: JsonReadError): string {
  if (e.kind === "missing-comma") return `Line ${e.line} is missing a comma at its end`;
  if (e.kind === "trailing-comma") return `Line ${e.line} has one comma too many`;
  return `Line ${e.line}: ${withoutPeriod(e.message).toLowerCase()}`;
}

const lineNote = (e: JsonReadError) =>
  e.kind === "missing-comma"
    ? "← a comma belongs here"
    : e.kind === "trailing-comma"
      ? "← this comma is one too many"
      : `← ${withoutPeriod(e.message).toLowerCase()}`;

function Excerpt({ text, error }: { text: string; error: JsonReadError }) {
  const lines = text.replace(/^\uFEFF/, "").split(/\r\n|\r|\n/);
  const from = Math.max(1, error.line - 40);
  const to = Math.min(lines.length, error.line + 40);
  const out = [];
  for (let n = from; n <= to; n++)
    out.push(
      <div key={n} className="data-excerpt__line" data-error={n === error.line || undefined}>
        <span className="data-excerpt__no">{n}</span>
        <span>{lines[n - 1]}</span>
        {n === error.line ? <span className="data-excerpt__note">{lineNote(error)}</span> : null}
      </div>,
    );
  return <div className="data-excerpt">{out}</div>;
}

export function JsonView({ filePath, workspacePath, content, active, displayName }: DataViewProps) {
  const { text, commit, textRef } = useDataText(filePath, content);
  const textView = useDataViewState((s) => s.textView[filePath] === true);
  const { showSource, showStructured } = useDataViewState.getState();
  const mtime = useFileMtime(workspacePath, filePath);
  useTakeExternal(filePath, !textView);
  const read = useMemo(() => readJson(text), [text]);
  const handle = useRef<SourceHandle | null>(null);
  const setHandle = useCallback((h: SourceHandle | null) => (handle.current = h), []);
  // "The file reads again" after being unreadable in the source view.
  const [wasBroken, setWasBroken] = useState(false);
  useEffect(() => {
    if (!textView) setWasBroken(false);
    else if (!read.ok) setWasBroken(true);
  }, [textView, read.ok]);

  // An open field edit is committed before the file is flushed.
  const openEdit = useRef<(() => void) | null>(null);
  useEffect(() => registerPendingEdits(filePath, () => openEdit.current?.()), [filePath]);
  const onEditingChange = useCallback(
    (_open: boolean, commitOpen: (() => void) | null) => (openEdit.current = commitOpen),
    [],
  );

  const fixInSource = () => {
    const h = handle.current;
    if (!h) return;
    const r = readJson(h.readText());
    if (!r.ok && r.error.edit) h.replace(r.error.edit.offset, r.error.edit.remove, r.error.edit.insert);
  };
  const format = () => {
    const h = handle.current;
    if (!h) return;
    const now = h.readText();
    const next = formatJson(now);
    if (next !== now) h.replaceAll(next);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (textView || !(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== "z") return;
    const t = e.target as HTMLElement;
    // A focused field undoes its own typing first; it lets go of the focus when it has none.
    if ((t.tagName === "INPUT" || t.tagName === "TEXTAREA") && t === document.activeElement) return;
    e.preventDefault();
    fileUndo(filePath, textRef, e.shiftKey);
  };

  const meta = read.ok ? countText(read.root) : "";
  return (
    <SourceHandleContext.Provider value={setHandle}>
      <div className="data-view data-view--json" onKeyDown={onKeyDown}>
        <DataTitle
          name={displayName ?? baseName(filePath)}
          meta={meta}
          mtimeMs={mtime}
          structuredLabel="Fields"
          textView={textView}
          onSwitch={(t) => (t ? showSource(filePath) : showStructured(filePath))}
          actions={
            textView && read.ok ? (
              <button type="button" onClick={format}>
                Format
              </button>
            ) : null
          }
        />
        {textView ? (
          <>
            {!read.ok ? (
              <div className="data-notice" role="status">
                <p>{sourceNotice(read.error)}</p>
                {fixLabel(read.error) ? (
                  <div className="data-notice__actions">
                    <button type="button" data-primary onClick={fixInSource}>
                      {fixLabel(read.error)}
                    </button>
                  </div>
                ) : null}
              </div>
            ) : wasBroken ? (
              <div className="data-notice" role="status">
                <p>The file reads again</p>
                <div className="data-notice__actions">
                  <button type="button" data-primary onClick={() => showStructured(filePath)}>
                    Show as fields
                  </button>
                </div>
              </div>
            ) : null}
            <SourcePane filePath={filePath} content={text} active={active} source={{ kind: "json" }} />
          </>
        ) : read.ok ? (
          <div className="data-fields__body">
            <FieldEditor root={read.root} commit={commit} textRef={textRef} onEditingChange={onEditingChange} />
          </div>
        ) : (
          <div className="data-fields__body">
            <div className="data-notice" role="alert">
              <h2>This file has one small mistake</h2>
              <p>{mistakeBody(read.error)}</p>
              <div className="data-notice__actions">
                {fixLabel(read.error) ? (
                  <button
                    type="button"
                    data-primary
                    onClick={() => read.error.edit && commit(applyEdit(text, read.error.edit))}
                  >
                    {fixLabel(read.error)}
                  </button>
                ) : null}
                <button type="button" onClick={() => showSource(filePath, read.error.line)}>
                  Edit source
                </button>
              </div>
            </div>
            <Excerpt text={text} error={read.error} />
          </div>
        )}
      </div>
    </SourceHandleContext.Provider>
  );
}
