// The rich Markdown editor of one note: front matter held aside, the body in
// Milkdown, edits saved through the save engine block by block.
import type { Editor } from "@milkdown/kit/core";
import { editorViewCtx } from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { memo, useEffect, useRef } from "react";
import { registerBaseline } from "../documents";
import { logWarn } from "../shared/log";
import { useWorkspaceStore } from "../stores/workspace";
import { DiskVersionIntake } from "./diskVersionIntake";
import { EditorLifetime } from "./editorLifetime";
import { paneOf } from "./editorPane";
import { settleOpeningOnClose, type ChunkedOpening } from "./largeNotes/chunkedOpening";
import { LARGE_BODY } from "./markdown/blockMap";
import { splitIntoChunks } from "./markdown/chunkSplitter";
import { readNote } from "./markdown/noteCodec";
import { detectMarkdownStyle } from "./markdown/style";
import { syncOf } from "./markdownSyncPlugin";
import "./merge/mergeReview.css";
import type { RichMergeHost } from "./merge/richMerge";
import { noteEditorStart } from "./perfProbe";
import { richCaretOffset, richCaretPosition, type RichCaretHost } from "./richCaret";
import { createRichEditor } from "./richEditorSetup";
import { richEditorPlugins } from "./richEditorPlugins";
import { openRest, whenRead } from "./richNoteOpening";
import { afterFrames } from "../shared/frames";
import { RichEditorInteractions, richEditorInteractions } from "./interactions";
import "./richEditor.css";

export interface RichEditorProps {
  filePath: string;
  workspacePath: string;
  content: string;
  active: boolean;
  displayName?: string;
  // The note could not be read into the editor (its start failed).
  onUnreadable?: (error: unknown) => void;
}

// The body is never longer than the file text, so a shorter text is not read.
const longBody = (content: string) => content.length >= LARGE_BODY && readNote(content).body.length >= LARGE_BODY;

// Each save puts the new text in the file cache, which the editor already
// shows: the editor and its overlays draw again only when the text crosses
// the long-note size. The text itself is read when the editor starts.
export const RichEditor = memo(
  RichEditorView,
  (a, b) =>
    a.filePath === b.filePath &&
    a.workspacePath === b.workspacePath &&
    a.active === b.active &&
    a.displayName === b.displayName &&
    (a.content === b.content || longBody(a.content) === longBody(b.content)),
);

interface MountInput {
  root: HTMLElement;
  shell: HTMLElement;
  filePath: string;
  workspacePath: string;
  fileText: string;
  viewRef: { current: EditorView | null };
  active(): boolean;
  onUnreadable(error: unknown): void;
}

// Starts the editor of one note; the returned function ends it.
function mountRichEditor(m: MountInput): () => void {
  const { filePath, shell, viewRef } = m;
  const life = new EditorLifetime();
  let editor: Editor | null = null;
  let opening: ChunkedOpening | null = null;
  let caretHost: RichCaretHost | null = null;
  const note = { parts: readNote(m.fileText) };
  const split = splitIntoChunks(note.parts.body);
  void registerBaseline(filePath, m.fileText).catch((e) => logWarn("baseline failed", e));

  const start = async () => {
    noteEditorStart(filePath);
    const made = await createRichEditor({
      root: m.root,
      body: split.firstChunk,
      style: detectMarkdownStyle(note.parts.body),
      use: richEditorInteractions,
      plugins: (ctx) =>
        richEditorPlugins(ctx, { filePath, workspacePath: m.workspacePath, note, shell, view: () => viewRef.current }),
    });
    if (life.disposed) return void (await made.destroy());
    editor = made;
    let ctx!: Ctx;
    made.action((c) => {
      ctx = c;
    });
    const view = ctx.get(editorViewCtx);
    viewRef.current = view;
    const sync = syncOf(view);
    opening = openRest({ view, ctx, filePath, split, shell, sync, note, life, onUnreadable: m.onUnreadable });
    const caret = (caretHost = { view, ctx, parts: () => note.parts, opening: () => opening });
    restoreSelection(view, filePath, m.active(), (offset) => richCaretPosition(caret, offset));
    const host: RichMergeHost = {
      view,
      ctx,
      filePath,
      parts: () => note.parts,
      setFrontMatter: (from) => {
        note.parts = { ...note.parts, yaml: from.yaml, prefix: from.prefix };
      },
    };
    const loading = () => opening !== null && !opening.done;
    const intake = new DiskVersionIntake(host, shell, life, loading, (parts) => (note.parts = parts));
    whenRead(opening, life, intake.settle);
  };
  void start().catch((e) => {
    logWarn("rich editor failed to start", e);
    if (!life.disposed) m.onUnreadable(e);
  });

  return () => {
    life.end();
    const view = viewRef.current;
    viewRef.current = null;
    if (view) {
      const sync = syncOf(view);
      settleOpeningOnClose(opening, sync?.userEdited ?? false);
      sync?.destroy();
      const caret = caretHost ? richCaretOffset(caretHost) : undefined;
      useWorkspaceStore.getState().updateTabSelection(filePath, caret, paneOf(shell)?.scrollTop);
    }
    const e = editor;
    editor = null;
    if (e) void e.destroy().catch((err) => logWarn("rich editor destroy failed", err));
  };
}

// A press beside the text puts the caret at its end, as a press below the last line would.
function focusOnShellPress(view: EditorView | null, e: React.MouseEvent) {
  if (!view || view.dom.contains(e.target as Node)) return;
  if ((e.target as HTMLElement).closest(".lirn-properties, .lirn-inspector, .lirn-floating-toolbar, .lirn-slash-menu"))
    return;
  e.preventDefault();
  if (view.state.selection.empty) view.dispatch(view.state.tr.setSelection(TextSelection.atEnd(view.state.doc)));
  view.focus();
}

function RichEditorView({ filePath, workspacePath, content, active, onUnreadable }: RichEditorProps) {
  const shellRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const activeRef = useRef(active);
  activeRef.current = active;
  const contentRef = useRef(content);
  contentRef.current = content;
  const unreadableRef = useRef(onUnreadable);
  unreadableRef.current = onUnreadable;
  const long = longBody(content);

  useEffect(() => {
    const root = bodyRef.current;
    const shell = shellRef.current;
    if (!root || !shell) return;
    return mountRichEditor({
      root,
      shell,
      filePath,
      workspacePath,
      fileText: contentRef.current,
      viewRef,
      active: () => activeRef.current,
      onUnreadable: (error) => unreadableRef.current?.(error),
    });
  }, [filePath, workspacePath]);

  useEffect(() => {
    const view = viewRef.current;
    if (active && view && !view.hasFocus() && !renaming()) view.focus();
  }, [active]);

  return (
    <div
      ref={shellRef}
      className="editor-content lirn-prose"
      data-long-doc={long ? "true" : undefined}
      onMouseDown={(e) => focusOnShellPress(viewRef.current, e)}
    >
      <div className="editor-content__external-flash" />
      <div ref={bodyRef} className="editor-content__body" />
      <RichEditorInteractions shellRef={shellRef} filePath={filePath} workspacePath={workspacePath} active={active} />
    </div>
  );
}

// A rename in the sidebar keeps its input focused.
const renaming = () => useWorkspaceStore.getState().renamingPath !== null;

// `place` takes the tab's caret, an offset in the note's text, into the document.
function restoreSelection(view: EditorView, filePath: string, active: boolean, place: (at: number) => number) {
  afterFrames(2, () => {
    if (view.isDestroyed) return;
    const tab = useWorkspaceStore.getState().openTabs.find((t) => t.filePath === filePath);
    if (tab?.cursorPosition !== undefined) {
      try {
        const pos = Math.max(0, Math.min(place(tab.cursorPosition), view.state.doc.content.size));
        view.dispatch(
          view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(pos))).setMeta("addToHistory", false),
        );
      } catch (error) {
        logWarn("caret restore failed", error);
      }
    }
    const pane = paneOf(view.dom as HTMLElement);
    if (pane && tab?.scrollPosition) pane.scrollTop = tab.scrollPosition;
    if (active && !renaming()) view.focus();
  });
}
