// The rich Markdown editor of one note: front matter held aside, the body in
// Milkdown, edits saved through the save engine block by block.
import type { Editor } from "@milkdown/kit/core";
import { editorViewCtx } from "@milkdown/kit/core";
import type { Ctx } from "@milkdown/kit/ctx";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { memo, useEffect, useRef } from "react";
import {
  autoSaver,
  conflictOnLateEdits,
  isApplying,
  registerBaseline,
  setCachedContent,
  useExternalChangeStore,
  useSaveStatusStore,
} from "../documents";
import { logWarn } from "../shared/log";
import { useWorkspaceStore } from "../stores/workspace";
import { createActiveViewPlugin } from "./activeEditorView";
import { createBlockWindowPlugin } from "./largeNotes/blockWindow";
import { ChunkedOpening, settleOpeningOnClose, type PartialBody } from "./largeNotes/chunkedOpening";
import { bodyKeepingRest } from "./largeNotes/keptRest";
import { LARGE_BODY } from "./markdown/blockMap";
import { splitIntoChunks } from "./markdown/chunkSplitter";
import { readNote, writeNote } from "./markdown/noteCodec";
import { detectMarkdownStyle } from "./markdown/style";
import { createMarkdownSyncPlugin, emitMarkdownNow, syncOf } from "./markdownSyncPlugin";
import { createConflictReviewPlugin } from "./merge/reviewPlugin";
import "./merge/mergeReview.css";
import {
  heldFileText,
  resumeFromMarkers,
  startRichMerge,
  takeExternalVersion,
  type RichMergeHost,
} from "./merge/richMerge";
import { createPerfProbe, noteEditorStart } from "./perfProbe";
import { createRichEditor } from "./richEditorSetup";
import { afterFrames } from "../shared/frames";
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
    let disposed = false;
    let editor: Editor | null = null;
    let opening: ChunkedOpening | null = null;
    const unsubscribers: (() => void)[] = [];
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const later = (run: () => void, ms: number) => {
      const t = setTimeout(() => {
        timers.delete(t);
        if (!disposed) run();
      }, ms);
      timers.add(t);
    };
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
          createConflictReviewPlugin({
            filePath,
            onSettled: () => {
              const v = viewRef.current;
              if (v) emitMarkdownNow(v);
            },
            heldText: (v) => heldFileText({ parts: () => parts }, v),
          }),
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
      // A chunk it cannot read leaves the document without it for good: the
      // note goes to the editor that shows its whole text, with what was
      // typed so far and the unread rest as it stood.
      const unreadable = (error: unknown, partial: PartialBody) => {
        view.setProps({ editable: () => false });
        if (sync?.userEdited) keepEdits(partial);
        if (!disposed) unreadableRef.current?.(error);
      };
      const keepEdits = (partial: PartialBody) => {
        let text: string;
        try {
          text = writeNote(parts, bodyKeepingRest(ctx, view.state.doc, sync!.earlier, partial));
        } catch (error) {
          logWarn("keeping the edits of a partly read note failed", error);
          return;
        }
        // The watcher took a version from disk meanwhile: these edits meet
        // it in the merge review, never write over it.
        const pending = useExternalChangeStore.getState().takeExternal(filePath);
        if (pending) return conflictOnLateEdits(filePath, pending, text);
        setCachedContent(filePath, text);
        autoSaver.save(filePath, text);
      };
      if (split.restChunks.length > 0 && sync) {
        opening = new ChunkedOpening({
          view,
          ctx,
          filePath,
          firstChunk: split.firstChunk,
          restChunks: split.restChunks,
          shell,
          pane: () => shell.closest<HTMLElement>(".editor-area__content"),
          onDone: () => {
            sync.incomplete = null;
            const read = opening?.readings();
            if (read) sync.seedFromOpening(read);
          },
          onUnreadable: unreadable,
        });
        sync.incomplete = opening;
      }
      restoreSelection(view, filePath, activeRef.current);
      const host: RichMergeHost = {
        view,
        ctx,
        filePath,
        parts: () => parts,
        setFrontMatter: (from) => {
          parts = { ...parts, yaml: from.yaml, prefix: from.prefix };
        },
      };
      // Versions and conflicts that come in during an input-method
      // composition wait for its end.
      const afterComposition = (run: () => void) => {
        if (!view.composing) return run();
        view.dom.addEventListener("compositionend", () => later(run, 0), { once: true });
      };
      const loading = () => opening !== null && !opening.done;
      let merging = false;
      const takeExternal = () => {
        if (disposed || loading()) return;
        const store = useExternalChangeStore.getState();
        if (!store.peekExternal(filePath)) return;
        if (isApplying(filePath)) return later(takeExternal, 50);
        afterComposition(() => {
          if (merging) return later(takeExternal, 50);
          const version = useExternalChangeStore.getState().takeExternal(filePath);
          if (!version) return;
          merging = true;
          void takeExternalVersion(host, version)
            .then((r) => {
              if (disposed) return;
              parts = r.parts;
              if (r.outcome === "applied" || r.outcome === "merged" || r.outcome === "review") flash(shell);
              resumeFromMarkers(host);
            })
            .catch((e) => logWarn("taking the disk version failed", e))
            .finally(() => {
              merging = false;
              later(takeConflict, 0);
            });
        });
      };
      let handled: string | null = null;
      const takeConflict = () => {
        if (disposed || merging || loading()) return;
        const conflict = useSaveStatusStore.getState().getConflict(filePath);
        if (!conflict) {
          handled = null;
          return;
        }
        if (conflict.disk.hash === handled) return;
        if (isApplying(filePath)) return later(takeConflict, 50);
        merging = true;
        afterComposition(() => {
          const disk = useSaveStatusStore.getState().getConflict(filePath)?.disk;
          if (!disk) {
            merging = false;
            return;
          }
          handled = disk.hash;
          void startRichMerge(host, disk)
            .then((outcome) => {
              if (outcome === "merged" || outcome === "review") flash(shell);
              if (outcome === "skipped" || outcome === "busy") handled = null;
            })
            .catch((e) => logWarn("merge failed", e))
            .finally(() => {
              merging = false;
              later(takeConflict, 0);
            });
        });
      };
      unsubscribers.push(useExternalChangeStore.subscribe(takeExternal), useSaveStatusStore.subscribe(takeConflict));
      const settle = () => {
        takeExternal();
        takeConflict();
        resumeFromMarkers(host);
      };
      if (opening) {
        const previous = opening;
        const wait = () => (previous.done ? settle() : previous.failed ? undefined : later(wait, 100));
        wait();
      } else settle();
    };
    void start().catch((e) => {
      logWarn("rich editor failed to start", e);
      if (!disposed) unreadableRef.current?.(e);
    });

    return () => {
      disposed = true;
      for (const u of unsubscribers) u();
      for (const t of timers) clearTimeout(t);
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
        if (
          (e.target as HTMLElement).closest(
            ".lirn-properties, .lirn-inspector, .lirn-floating-toolbar, .lirn-slash-menu",
          )
        )
          return;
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

// A short highlight when a disk version changed the text.
function flash(shell: HTMLElement): void {
  const layer = shell.querySelector<HTMLElement>(".editor-content__external-flash");
  if (!layer || typeof layer.animate !== "function") return;
  for (const a of layer.getAnimations?.() ?? []) a.cancel();
  const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
  layer.animate([{ opacity: 1 }, { opacity: 0 }], {
    duration: reduced ? 160 : 200,
    easing: "cubic-bezier(0.23, 1, 0.32, 1)",
    fill: "forwards",
  });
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
