// The rich Markdown editor of one note: front matter held aside, the body in
// Milkdown, edits saved through the save engine block by block.
import type { Editor } from "@milkdown/kit/core";
import { editorViewCtx, parserCtx } from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { useEffect, useRef } from "react";
import { autoSaver, beginApply, endApply, isApplying, registerBaseline, setCachedContent, useExternalChangeStore } from "../documents";
import { logWarn } from "../shared/log";
import { useWorkspaceStore } from "../stores/workspace";
import { createActiveViewPlugin } from "./activeEditorView";
import { createBlockWindowPlugin } from "./largeNotes/blockWindow";
import { ChunkedOpening, settleOpeningOnClose } from "./largeNotes/chunkedOpening";
import { LARGE_BODY } from "./markdown/blockMap";
import { splitIntoChunks } from "./markdown/chunkSplitter";
import { readNote, writeNote, type NoteParts } from "./markdown/noteCodec";
import { detectMarkdownStyle } from "./markdown/style";
import { createMarkdownSyncPlugin, SOURCE_RESET, syncOf } from "./markdownSyncPlugin";
import { createPerfProbe, noteEditorStart } from "./perfProbe";
import { createRichEditor } from "./richEditorSetup";
import { afterFrames } from "./frames";
import { RichEditorInteractions, richEditorInteractions } from "./interactions";
import { linkClickPlugin } from "./links";
import { outlinePlugin, reportStatsDelta } from "./inspector";
import "./richEditor.css";

export interface RichEditorProps {
  filePath: string;
  workspacePath: string;
  content: string;
  active: boolean;
  displayName?: string;
}

// Applies a version of the file read from disk: the document is replaced and
// the sync plugin told that it now matches that body (so nothing is echoed).
export function applyExternalVersion(view: EditorView, ctx: Ctx, path: string, parts: NoteParts, fileText: string): NoteParts {
  const next = readNote(fileText);
  if (next.body === parts.body && next.yaml === parts.yaml) return next;
  beginApply(path);
  try {
    const doc = ctx.get(parserCtx)(next.body);
    const tr = view.state.tr.replaceWith(0, view.state.doc.content.size, doc.content);
    tr.setMeta(SOURCE_RESET, next.body).setMeta("addToHistory", false);
    view.dispatch(tr);
  } finally {
    endApply(path);
  }
  return next;
}

export function RichEditor({ filePath, workspacePath, content, active }: RichEditorProps) {
  const shellRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const activeRef = useRef(active);
  activeRef.current = active;
  const contentRef = useRef(content);
  contentRef.current = content;
  const long = readNote(content).body.length >= LARGE_BODY;

  useEffect(() => {
    const root = bodyRef.current;
    const shell = shellRef.current;
    if (!root || !shell) return;
    let disposed = false;
    let editor: Editor | null = null;
    let opening: ChunkedOpening | null = null;
    let unsubscribe: (() => void) | null = null;
    const fileText = contentRef.current;
    let parts = readNote(fileText);
    const split = splitIntoChunks(parts.body);
    void registerBaseline(filePath, fileText).catch((e) => logWarn("baseline failed", e));

    const onMarkdown = (body: string) => {
      const text = writeNote(parts, body);
      setCachedContent(filePath, text);
      autoSaver.save(filePath, text);
    };

    const start = async () => {
      noteEditorStart(filePath);
      const made = await createRichEditor({
        root,
        body: split.firstChunk,
        style: detectMarkdownStyle(parts.body),
        use: richEditorInteractions,
        plugins: (ctx) => [
          createMarkdownSyncPlugin(ctx, filePath, onMarkdown, (delta) => reportStatsDelta(filePath, delta), parts.body),
          createActiveViewPlugin({ filePath, workspacePath }),
          createPerfProbe(filePath),
          linkClickPlugin(),
          outlinePlugin(filePath, (v) => paneOf(v.dom as HTMLElement)),
          ...(parts.body.length >= LARGE_BODY
            ? [createBlockWindowPlugin({ isLong: () => shell.dataset.longDoc === "true", pane: () => paneOf(shell) })]
            : []),
        ],
      });
      if (disposed) {
        await made.destroy();
        return;
      }
      editor = made;
      let ctx!: Ctx;
      made.action((c) => {
        ctx = c;
      });
      const view = ctx.get(editorViewCtx);
      viewRef.current = view;
      const sync = syncOf(view);
      if (split.restChunks.length > 0 && sync) {
        opening = new ChunkedOpening({
          view,
          ctx,
          filePath,
          restChunks: split.restChunks,
          shell,
          pane: () => shell.closest<HTMLElement>(".editor-area__content"),
          onDone: () => {
            sync.incomplete = null;
          },
        });
        sync.incomplete = opening;
      }
      restoreSelection(view, filePath, activeRef.current);
      const takeExternal = () => {
        if (opening && !opening.done) return;
        const store = useExternalChangeStore.getState();
        if (!store.peekExternal(filePath) || isApplying(filePath)) return;
        const version = store.takeExternal(filePath);
        if (version) parts = applyExternalVersion(view, ctx, filePath, parts, version.content);
      };
      unsubscribe = useExternalChangeStore.subscribe(takeExternal);
      takeExternal();
    };
    void start().catch((e) => logWarn("rich editor failed to start", e));

    return () => {
      disposed = true;
      unsubscribe?.();
      const view = viewRef.current;
      viewRef.current = null;
      if (view) {
        const sync = syncOf(view);
        settleOpeningOnClose(opening, sync?.userEdited ?? false);
        useWorkspaceStore.getState().updateTabSelection(filePath, view.state.selection.from, paneOf(shell)?.scrollTop);
        sync?.destroy();
      }
      const e = editor;
      editor = null;
      if (e) void e.destroy().catch((err) => logWarn("rich editor destroy failed", err));
    };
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
      onMouseDown={(e) => {
        const view = viewRef.current;
        if (!view || view.dom.contains(e.target as Node)) return;
        if ((e.target as HTMLElement).closest(".lirn-properties, .lirn-inspector, .lirn-floating-toolbar, .lirn-slash-menu")) return;
        e.preventDefault();
        if (view.state.selection.empty) view.dispatch(view.state.tr.setSelection(TextSelection.atEnd(view.state.doc)));
        view.focus();
      }}
    >
      <div className="editor-content__external-flash" />
      <div ref={bodyRef} className="editor-content__body" />
      <RichEditorInteractions shellRef={shellRef} filePath={filePath} workspacePath={workspacePath} active={active} />
    </div>
  );
}

// A rename in the sidebar keeps its input focused.
const renaming = () => useWorkspaceStore.getState().renamingPath !== null;

const paneOf = (el: HTMLElement | null) => el?.closest<HTMLElement>(".editor-area__content") ?? null;

function restoreSelection(view: EditorView, filePath: string, active: boolean): void {
  afterFrames(2, () => {
    if (view.isDestroyed) return;
    const tab = useWorkspaceStore.getState().openTabs.find((t) => t.filePath === filePath);
    if (tab?.cursorPosition !== undefined) {
      const pos = Math.max(0, Math.min(tab.cursorPosition, view.state.doc.content.size));
      try {
        view.dispatch(view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(pos))).setMeta("addToHistory", false));
      } catch (error) {
        logWarn("caret restore failed", error);
      }
    }
    const pane = paneOf(view.dom as HTMLElement);
    if (pane && tab?.scrollPosition) pane.scrollTop = tab.scrollPosition;
    if (active && !renaming()) view.focus();
  });
}
