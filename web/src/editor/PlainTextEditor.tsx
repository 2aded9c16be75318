// The editor of "text" files: plain lines, no Markdown.
import { baseKeymap } from "@milkdown/kit/prose/commands";
import { history, redo, undo } from "@milkdown/kit/prose/history";
import { keymap } from "@milkdown/kit/prose/keymap";
import type { Plugin } from "@milkdown/kit/prose/state";
import { EditorState } from "@milkdown/kit/prose/state";
import { EditorView } from "@milkdown/kit/prose/view";
import { useEffect, useRef } from "react";
import {
  autoSaver,
  isApplying,
  registerBaseline,
  setCachedContent,
  useExternalChangeStore,
  beginApply,
  endApply,
} from "../documents";
import { logWarn } from "../shared/log";
import { useWorkspaceStore } from "../stores/workspace";
import { createActiveViewPlugin } from "./activeEditorView";
import { proseScrollMargin, proseScrollThreshold } from "./caretMargin";
import { createMarkdownSyncPlugin, SOURCE_RESET, syncOf } from "./markdownSyncPlugin";
import { createPerfProbe, noteEditorStart } from "./perfProbe";
import { reportStatsDelta } from "./inspector/statsState";
import { pastedLines, plainDocOf, plainFormatOf, writePlainText, type PlainFormat } from "./plainText";
import { plainTextInteractionPlugins, RichEditorInteractions } from "./interactions";
import "./richEditor.css";

export interface PlainTextEditorProps {
  filePath: string;
  workspacePath: string;
  content: string;
  active: boolean;
  displayName?: string;
  inspector?: boolean;
  extraPlugins?: Plugin[];
}

export function PlainTextEditor({ filePath, workspacePath, content, active, extraPlugins }: PlainTextEditorProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const contentRef = useRef(content);
  contentRef.current = content;

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const text = contentRef.current;
    let format: PlainFormat = plainFormatOf(text);
    void registerBaseline(filePath, text).catch((e) => logWarn("baseline failed", e));
    noteEditorStart(filePath);
    const onText = (next: string) => {
      setCachedContent(filePath, next);
      autoSaver.save(filePath, next);
    };
    const view = new EditorView(host, {
      scrollMargin: proseScrollMargin,
      scrollThreshold: proseScrollThreshold,
      state: EditorState.create({
        doc: plainDocOf(text, format),
        plugins: [
          history(),
          keymap({ "Mod-z": undo, "Mod-y": redo, "Mod-Shift-z": redo }),
          keymap(baseKeymap),
          createMarkdownSyncPlugin(
            null,
            filePath,
            onText,
            (delta) => reportStatsDelta(filePath, delta),
            undefined,
            (doc) => writePlainText(doc, format),
          ),
          createActiveViewPlugin({ filePath, workspacePath }),
          createPerfProbe(filePath),
          ...plainTextInteractionPlugins(),
          ...(extraPlugins ?? []),
        ],
      }),
      attributes: { class: "lirn-plain-text", spellcheck: "false", autocorrect: "off", autocapitalize: "off" },
      clipboardTextSerializer: (slice) => {
        const lines: string[] = [];
        slice.content.forEach((n) => lines.push(n.textContent));
        return lines.join(format.eol);
      },
      clipboardTextParser: (t) => pastedLines(t),
    });
    viewRef.current = view;
    const tab = useWorkspaceStore.getState().openTabs.find((t) => t.filePath === filePath);
    if (tab?.scrollPosition) {
      const pane = host.closest<HTMLElement>(".editor-area__content");
      if (pane) pane.scrollTop = tab.scrollPosition;
    }
    const takeExternal = () => {
      const store = useExternalChangeStore.getState();
      if (!store.peekExternal(filePath) || isApplying(filePath)) return;
      const version = store.takeExternal(filePath);
      if (!version || version.content === writePlainText(view.state.doc, format)) return;
      format = plainFormatOf(version.content);
      beginApply(filePath);
      try {
        const doc = plainDocOf(version.content, format);
        view.dispatch(
          view.state.tr
            .replaceWith(0, view.state.doc.content.size, doc.content)
            .setMeta(SOURCE_RESET, version.content)
            .setMeta("addToHistory", false),
        );
      } finally {
        endApply(filePath);
      }
    };
    const unsubscribe = useExternalChangeStore.subscribe(takeExternal);
    takeExternal();
    return () => {
      unsubscribe();
      // Kept as an offset in the text, as the source view reads it.
      const caret = view.state.doc.textBetween(0, view.state.selection.from, "\n").length;
      useWorkspaceStore.getState().updateTabSelection(filePath, caret);
      syncOf(view)?.destroy();
      view.destroy();
      viewRef.current = null;
    };
    // One view per file: the plugins are read when it is made, so a new array
    // from the parent must not tear the view down.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [filePath, workspacePath]);

  useEffect(() => {
    if (active && viewRef.current && !viewRef.current.hasFocus() && useWorkspaceStore.getState().renamingPath === null)
      viewRef.current.focus();
  }, [active]);

  return (
    <>
      <div ref={hostRef} className="editor-content lirn-plain-text-editor lirn-prose" />
      <RichEditorInteractions
        plain
        shellRef={hostRef}
        filePath={filePath}
        workspacePath={workspacePath}
        active={active}
      />
    </>
  );
}
