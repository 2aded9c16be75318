// The live-source editor of a long note: the Markdown text itself in
// CodeMirror, drawn almost as prose, parsed in pieces, saved through the
// save engine and kept in step with versions changed on disk.
import { EditorSelection } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { useCallback, useEffect, useRef, useState } from "react";
import { autoSaver, getCachedContent } from "../../documents";
import { readText } from "../../shared/storage";
import { useWorkspaceStore } from "../../stores/workspace";
import { afterFrames } from "../../shared/frames";
import { PaneFindBar } from "../../find-bar/PaneFindBar";
import { connectFindTarget, disconnectFindTarget } from "../../stores/findBar";
import { LongNoteSlashMenu } from "./editing/menus/LongNoteSlashMenu";
import { LongNoteToolbar } from "./editing/menus/LongNoteToolbar";
import { findExtension, LongNoteFind } from "./find";
import { LONG_NOTE_BLOCKS_KEY } from "./longNoteDecision";
import { outlineListener } from "./outline";
import { PropertiesPanel } from "./properties/PropertiesPanel";
import { documentStart } from "./codec";
import { openLongNoteSession } from "./session";
import "./longNote.css";

export interface LongNoteEditorProps {
  filePath: string;
  workspacePath: string;
  content: string;
  active: boolean;
  displayName?: string;
}

declare global {
  interface Window {
    __lirnLongNote?: EditorView;
  }
}

const SHELL_OWN = ".cm-editor, .md-properties, .editor-inspector, .floating-toolbar, .slash-menu";

const renaming = () => useWorkspaceStore.getState().renamingPath !== null;
const paneOf = (el: HTMLElement | null) => el?.closest<HTMLElement>(".editor-area__content") ?? null;

export function LongNoteEditor({ filePath, workspacePath, content, active }: LongNoteEditorProps) {
  const shellRef = useRef<HTMLDivElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const contentRef = useRef(content);
  contentRef.current = content;
  const activeRef = useRef(active);
  activeRef.current = active;
  const findRef = useRef(new LongNoteFind());
  // The held front matter as the panel shows it, and the editor's setter.
  const [yaml, setYamlShown] = useState<string | null>(null);
  const setYamlRef = useRef<((yaml: string) => void) | null>(null);

  useEffect(() => {
    const host = hostRef.current;
    const shell = shellRef.current;
    if (!host || !shell) return;
    const initial = getCachedContent(filePath) ?? contentRef.current;
    const find = findRef.current;
    const outline = outlineListener(filePath);
    const session = openLongNoteSession({
      parent: host,
      filePath,
      workspacePath,
      initial,
      // The scheduler has waited for the pause already: written now, not after
      // the save engine's own wait as well.
      save: (text) => {
        autoSaver.save(filePath, text);
        void autoSaver.flush();
      },
      onYaml: setYamlShown,
      find: findExtension(find),
      outline: outline.extension,
    });
    setYamlRef.current = session.context.setYaml;
    const created = session.view;
    viewRef.current = created;
    if (readText(LONG_NOTE_BLOCKS_KEY) !== null) window.__lirnLongNote = created;
    outline.later(created);
    // The tab keeps its caret as an offset in the note's text. Caret and
    // focus are taken at once, so keys typed while the note came here (from
    // the rich editor, say) land at that caret; the scroll waits for layout.
    const tab = useWorkspaceStore.getState().openTabs.find((t) => t.filePath === filePath);
    if (tab?.cursorPosition !== undefined) {
      const at = tab.cursorPosition - documentStart(session.codec.yaml);
      const pos = Math.max(0, Math.min(at, created.state.doc.length));
      created.dispatch({ selection: EditorSelection.cursor(pos), scrollIntoView: false });
    }
    if (activeRef.current && !renaming()) created.focus();
    const cancelRestore = afterFrames(2, () => {
      if (viewRef.current !== created) return;
      const pane = paneOf(shell);
      if (pane && tab?.scrollPosition && tab.scrollPosition > 0) pane.scrollTop = tab.scrollPosition;
      // Unless the focus went elsewhere meanwhile.
      if (activeRef.current && !renaming() && document.activeElement === document.body) created.focus();
    });
    let lastScroll = 0;
    const pane = paneOf(shell);
    const onScroll = () => {
      if (pane) lastScroll = pane.scrollTop;
    };
    pane?.addEventListener("scroll", onScroll, { passive: true });

    return () => {
      cancelRestore();
      pane?.removeEventListener("scroll", onScroll);
      disconnectFindTarget(find);
      outline.dispose();
      session.flush();
      useWorkspaceStore
        .getState()
        .updateTabSelection(
          filePath,
          created.state.selection.main.head + documentStart(session.codec.yaml),
          pane ? pane.scrollTop || lastScroll : undefined,
        );
      if (window.__lirnLongNote === created) delete window.__lirnLongNote;
      viewRef.current = null;
      setYamlRef.current = null;
      session.close();
    };
  }, [filePath, workspacePath]);

  const commitYaml = useCallback((next: string) => {
    setYamlRef.current?.(next);
  }, []);

  useEffect(() => {
    const view = viewRef.current;
    if (active && view && !view.hasFocus && !renaming()) view.focus();
  }, [active]);

  return (
    <div
      ref={shellRef}
      className="editor-content lirn-prose long-note-shell"
      data-long-doc="true"
      onMouseDown={(e) => {
        const view = viewRef.current;
        if (!view || (e.target as HTMLElement).closest(SHELL_OWN)) return;
        e.preventDefault();
        view.dispatch({ selection: EditorSelection.cursor(view.state.doc.length) });
        view.focus();
      }}
    >
      <div className="editor-content__external-flash" />
      {yaml !== null ? <PropertiesPanel filePath={filePath} yaml={yaml} commit={commitYaml} /> : null}
      <div ref={hostRef} className="long-note" />
      <LongNoteFindBar filePath={filePath} active={active} find={findRef.current} />
      <LongNoteSlashMenu filePath={filePath} />
      <LongNoteToolbar filePath={filePath} />
    </div>
  );
}

// The find bar over this note's pane.
function LongNoteFindBar({ filePath, active, find }: { filePath: string; active: boolean; find: LongNoteFind }) {
  return (
    <div className="lirn-editor-overlays" onMouseDown={(e) => e.stopPropagation()}>
      <PaneFindBar filePath={filePath} active={active} register={() => connectFindTarget(find)} />
    </div>
  );
}
