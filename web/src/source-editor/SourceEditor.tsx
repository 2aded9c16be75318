// The plain-text editor of data files: the raw text with light colouring,
// record or line numbers, find, and the same saving as the other editors.
import { history, defaultKeymap, historyKeymap } from "@codemirror/commands";
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView, keymap, lineNumbers } from "@codemirror/view";
import { useContext, useEffect, useMemo, useRef, useState } from "react";
import { registerBaseline } from "../documents";
import { FindOverlay } from "../find-bar/FindOverlay";
import { SourceHandleContext, type SourceDescriptor } from "./sourceHandle";
import type { FindController } from "../stores/findBar";
import { afterFrames } from "../shared/frames";
import { decodeText } from "../shared/lineEndings";
import { logWarn } from "../shared/log";
import { useWorkspaceStore } from "../stores/workspace";
import { csvGutter } from "./csvRecords";
import { sourceFind, sourceFindController } from "./find";
import { csvHighlight, jsonHighlight } from "./highlight";
import { jsonKeys } from "./jsonKeys";
import { attachExternalSync, createSaveScheduler } from "./saveSeam";
import "./sourceEditor.css";

export interface SourceEditorProps {
  filePath: string;
  content: string;
  active: boolean;
  source: SourceDescriptor;
  revealLine?: number;
  onRevealed?: () => void;
}

function kindExtensions(source: SourceDescriptor): Extension {
  if (source.kind === "csv") return [csvHighlight(source.delimiter), csvGutter(source.header)];
  if (source.kind === "json") return [jsonHighlight(), lineNumbers(), jsonKeys()];
  if (source.kind === "text") return lineNumbers();
  return [jsonHighlight(), lineNumbers()];
}

export default function SourceEditor({ filePath, content, active, source, revealLine, onRevealed }: SourceEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const publish = useContext(SourceHandleContext);
  const [finder, setFinder] = useState<FindController | null>(null);
  const initial = useRef({ content, revealLine, onRevealed });
  const sourceKey = JSON.stringify(source);
  const descriptor = useMemo(() => JSON.parse(sourceKey) as SourceDescriptor, [sourceKey]);

  useEffect(() => {
    const parent = host.current;
    if (!parent) return;
    const { format, text } = decodeText(initial.current.content);
    void registerBaseline(filePath, initial.current.content).catch((e) => logWarn("baseline failed", e));
    let view: EditorView | null = null;
    const scheduler = createSaveScheduler(filePath, format, () => view);
    view = new EditorView({
      parent,
      state: EditorState.create({
        doc: text,
        extensions: [
          kindExtensions(descriptor),
          history(),
          keymap.of([...defaultKeymap, ...historyKeymap]),
          EditorView.lineWrapping,
          EditorView.contentAttributes.of({
            class: "lirn-source",
            spellcheck: "false",
            autocorrect: "off",
            autocapitalize: "off",
          }),
          EditorState.tabSize.of(2),
          sourceFind(),
          scheduler.extension,
        ],
      }),
    });
    const v = view;
    viewRef.current = v;
    publish?.({
      readText: () => v.state.doc.toString(),
      replace: (from, length, insert) =>
        v.dispatch({ changes: { from, to: from + length, insert }, userEvent: "input", scrollIntoView: true }),
      replaceAll: (insert) =>
        v.dispatch({
          changes: { from: 0, to: v.state.doc.length, insert: decodeText(insert).text },
          userEvent: "input",
        }),
    });
    const detach = attachExternalSync(v, filePath, scheduler);
    setFinder(sourceFindController(v));
    const body = () => parent.closest<HTMLElement>(".data-text__body");
    let lastScroll = 0;
    const onScroll = () => (lastScroll = body()?.scrollTop ?? 0);
    body()?.addEventListener("scroll", onScroll);
    const cancel = afterFrames(2, () => {
      const { revealLine: line, onRevealed: revealed } = initial.current;
      if (line) {
        const n = Math.min(Math.max(1, line), v.state.doc.lines);
        const pos = v.state.doc.line(n).from;
        v.dispatch({ selection: { anchor: pos }, effects: EditorView.scrollIntoView(pos, { y: "center" }) });
        v.focus();
        revealed?.();
        return;
      }
      const tab = useWorkspaceStore.getState().openTabs.find((t) => t.filePath === filePath);
      if (tab?.cursorPosition !== undefined)
        v.dispatch({ selection: { anchor: Math.min(tab.cursorPosition, v.state.doc.length) } });
      const b = body();
      if (b && tab?.scrollPosition) b.scrollTop = tab.scrollPosition;
    });
    return () => {
      cancel();
      detach();
      body()?.removeEventListener("scroll", onScroll);
      scheduler.destroy();
      useWorkspaceStore.getState().updateTabSelection(filePath, v.state.selection.main.head, lastScroll);
      publish?.(null);
      setFinder(null);
      v.destroy();
      viewRef.current = null;
    };
  }, [filePath, descriptor, publish]);

  useEffect(() => {
    const v = viewRef.current;
    if (active && v && !v.hasFocus && useWorkspaceStore.getState().renamingPath === null) v.focus();
  }, [active]);

  return (
    <div className="data-source">
      <div ref={host} />
      <FindOverlay filePath={filePath} active={active} controller={finder} />
    </div>
  );
}
