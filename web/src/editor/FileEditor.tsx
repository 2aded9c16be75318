// Picks the editor for an opened file and reads it through the file cache.
import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { backendFor, readFailureHint } from "../documents";
import { fileKindOf, type FileKind } from "../shared/fileKinds";
import { queryKeys } from "../stores/queryClient";
import { DataFileView, JsonView } from "../data-views";
import { PlainTextEditor } from "./PlainTextEditor";
import { RichEditor } from "./RichEditor";
import { afterFrames } from "../shared/frames";
import {
  afterRichFailure,
  chooseMarkdownView,
  choosePlainTextView,
  type EditorChoice,
} from "./largeNotes/editorChoice";
import { noteShape, scanNoteShape, type NoteShape } from "./largeNotes/noteShape";
import { EditorNotice } from "./largeNotes/EditorNotice";
import { SourceNoteView } from "./largeNotes/SourceNoteView";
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

interface Decision {
  path: string;
  choice: EditorChoice;
  shape: NoteShape | null;
  // Long content mounts two frames after the loading state.
  deferred: boolean;
}

// Notes and text files are measured first (noteShape.ts); data files have
// views of their own.
const measured = (kind: FileKind["kind"] | undefined) => kind === "markdown" || kind === "text";

function decide(path: string, kind: FileKind["kind"] | undefined, content: string, shape: NoteShape | null): Decision {
  let choice: EditorChoice = { view: "rich" };
  if (shape && kind === "markdown") choice = chooseMarkdownView(shape);
  else if (shape && kind === "text") choice = choosePlainTextView(shape);
  return { path, choice, shape, deferred: content.length >= LONG_CONTENT };
}

export function FileEditor({ filePath, workspacePath, displayName, active }: FileEditorProps) {
  const query = useQuery({
    queryKey: queryKeys.file(filePath),
    queryFn: () => backendFor(filePath).readFileContent(filePath),
    staleTime: Infinity,
  });
  const content = query.data;
  const contentRef = useRef(content);
  contentRef.current = content;
  const [mountedFor, setMountedFor] = useState<string | null>(null);
  const loaded = content !== undefined;
  const kind = fileKindOf(filePath)?.kind;
  // Decided once per opened file: a note that grows past a threshold keeps
  // its editor, mounted, until it is opened again. A short text is measured
  // at once; a long one in slices, under the loading state.
  const [decided, setDecided] = useState<Decision | null>(null);
  let decision = decided?.path === filePath ? decided : null;
  if (!decision && content !== undefined && (!measured(kind) || content.length < LONG_CONTENT)) {
    decision = decide(filePath, kind, content, measured(kind) ? noteShape(content) : null);
    setDecided(decision);
  }
  const undecided = loaded && decision === null;
  useEffect(() => {
    const text = contentRef.current;
    if (!undecided || text === undefined) return;
    let cancelled = false;
    void scanNoteShape(text, () => cancelled).then((shape) => setDecided(decide(filePath, kind, text, shape)));
    return () => {
      cancelled = true;
    };
  }, [undecided, filePath, kind]);
  const deferred = decision?.deferred ?? false;
  useEffect(() => {
    if (!deferred || mountedFor === filePath) return;
    return afterFrames(2, () => setMountedFor(filePath));
  }, [deferred, filePath, mountedFor]);
  // The next editor is mounted and focused in the same task, so no key
  // typed meanwhile falls between the two.
  const onRichFailed = useCallback(
    () =>
      flushSync(() =>
        setDecided((d) => (d && d.path === filePath && d.shape ? { ...d, choice: afterRichFailure(d.shape) } : d)),
      ),
    [filePath],
  );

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
  if (!decision || (deferred && mountedFor !== filePath)) return <Loading />;
  const props = { filePath, workspacePath, content, active, displayName };
  if (kind === "json") return <JsonView {...props} />;
  const { view, notice } = decision.choice;
  if (view === "source") return <SourceNoteView {...props} notice={notice} />;
  const editor =
    view === "plain" ? (
      <PlainTextEditor {...props} />
    ) : view === "long" ? (
      <LongNoteEditor {...props} />
    ) : (
      <RichEditor {...props} onUnreadable={onRichFailed} />
    );
  if (!notice) return editor;
  return (
    <>
      <EditorNotice text={notice} />
      {editor}
    </>
  );
}
