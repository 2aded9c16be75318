// Picks the editor for an opened file and reads it through the file cache.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { backendFor, readFailureHint } from "../documents";
import { fileKindOf } from "../shared/fileKinds";
import { queryKeys } from "../stores/queryClient";
import { DataFileView, JsonView } from "../data-views";
import { PlainTextEditor } from "./PlainTextEditor";
import { RichEditor } from "./RichEditor";
import { afterFrames } from "./frames";
import { isLongNote } from "./long-note/longNoteDecision";
import { LongNoteEditor } from "./long-note/LongNoteEditor";

export interface FileEditorProps {
  filePath: string;
  workspacePath: string;
  displayName?: string;
  active: boolean;
}

const LONG_CONTENT = 80_000;
const LOADING_DELAY_MS = 150;

function Loading() {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setShown(true), LOADING_DELAY_MS);
    return () => clearTimeout(t);
  }, []);
  return <div className="editor-state-shell">{shown ? <span className="editor-state">Loading...</span> : null}</div>;
}

export function FileEditor({ filePath, workspacePath, displayName, active }: FileEditorProps) {
  const query = useQuery({
    queryKey: queryKeys.file(filePath),
    queryFn: () => backendFor(filePath).readFileContent(filePath),
    staleTime: Infinity,
  });
  const content = query.data;
  const [mountedFor, setMountedFor] = useState<string | null>(null);
  const loaded = content !== undefined;
  // Decided once per opened file: a note that grows past a threshold keeps
  // its editor, mounted, until it is opened again.
  const kind = fileKindOf(filePath)?.kind;
  const [decided, setDecided] = useState<{ path: string; long: boolean; deferred: boolean } | null>(null);
  let longNote = decided?.path === filePath ? decided.long : null;
  let long = decided?.path === filePath && decided.deferred;
  if (longNote === null && content !== undefined) {
    longNote = kind === "markdown" && isLongNote(content);
    long = content.length >= LONG_CONTENT;
    setDecided({ path: filePath, long: longNote, deferred: long });
  }
  useEffect(() => {
    if (!loaded || !long || mountedFor === filePath) return;
    return afterFrames(2, () => setMountedFor(filePath));
  }, [loaded, long, filePath, mountedFor]);

  // A CSV or JSON Lines file draws its first rows before the whole file is read.
  if ((kind === "csv" || kind === "jsonl") && !query.isError)
    return (
      <DataFileView
        kind={kind}
        filePath={filePath}
        workspacePath={workspacePath}
        content={content}
        active={active}
        displayName={displayName}
        loading={<Loading />}
      />
    );
  if (query.isPending) return <Loading />;
  if (query.isError || content === undefined)
    return (
      <div className="editor-state-shell">
        <div className="editor-state" role="alert">
          Can't open this file
          <div className="editor-state__hint">{readFailureHint(query.error)}</div>
        </div>
      </div>
    );
  if (long && mountedFor !== filePath) return <Loading />;
  const props = { filePath, workspacePath, content, active, displayName };
  if (kind === "json") return <JsonView {...props} />;
  if (kind === "text") return <PlainTextEditor {...props} />;
  if (longNote) return <LongNoteEditor {...props} />;
  return <RichEditor {...props} />;
}
