import { useEffect, useRef, useState } from "react";
import { useTextSizeLabelStore } from "../viewActions";
import { BacklinksSection, useBacklinks } from "../../search/BacklinksSection";
import { primaryModifierSymbol } from "../../shared/keys";
import { useLayoutStore } from "../../stores/layout";
import { useWorkspaceStore } from "../../stores/workspace";
import { addWorkspaceFromFolderDialog } from "../libraryActions";
import { useLibrary } from "../useLibrary";
import { FailureBanner } from "../../documents/FailureBanner";
import { ConflictCard } from "../../editor/conflict/ConflictCard";
import { FileEditor } from "../../editor/FileEditor";
import { LinkPopups } from "../../editor/links";
import { DocumentStats, PaneInspector } from "../../editor/inspector";
import { fileKindOf } from "../../shared/fileKinds";
import { PanelBoundary } from "../../shared/ErrorBoundary";
import { ScrollProgressBar } from "./ScrollProgressBar";
import { TabBar } from "./TabBar";

// The active note's inspector, with the notes that link to it from the index.
function ActiveInspector({
  filePath,
  workspacePath,
  plainText,
}: {
  filePath: string;
  workspacePath: string;
  plainText: boolean;
}) {
  const backlinks = useBacklinks(workspacePath, filePath);
  return (
    <PaneInspector
      filePath={filePath}
      workspacePath={workspacePath}
      active
      plainText={plainText}
      backlinks={backlinks}
    />
  );
}

function Pane({
  path,
  workspacePath,
  active,
  workspace,
}: {
  path: string;
  workspacePath: string;
  active: boolean;
  workspace: string;
}) {
  const [mounted, setMounted] = useState(active);
  const [scrolling, setScrolling] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const scale = useLayoutStore((s) => s.textScales[path] ?? 1);
  const wide = useLayoutStore((s) => s.wideNotes[path] === true);
  useEffect(() => {
    if (active) setMounted(true);
  }, [active]);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  return (
    <div
      className="editor-area__content"
      data-active={active ? "true" : "false"}
      data-wide={wide ? "true" : undefined}
      data-scrolling={scrolling ? "true" : undefined}
      style={{ display: active ? undefined : "none", ["--content-scale" as string]: scale }}
      onScroll={(e) => {
        setScrolling(true);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => setScrolling(false), 800);
        useWorkspaceStore.getState().updateScrollPosition(path, e.currentTarget.scrollTop);
      }}
    >
      {mounted ? <FileEditor filePath={path} workspacePath={workspacePath} active={active} /> : null}
      {mounted && workspace ? (
        <PanelBoundary name="Backlinks" resetKey={path}>
          <BacklinksSection workspace={workspace} path={path} />
        </PanelBoundary>
      ) : null}
    </div>
  );
}

// Notes and plain-text files have an inspector; data files do not.
const isNoteOrText = (path: string) => {
  const kind = fileKindOf(path)?.kind;
  return kind !== "csv" && kind !== "json" && kind !== "jsonl";
};

function TextSizeChip() {
  const label = useTextSizeLabelStore((s) => s.label);
  const last = useTextSizeLabelStore((s) => s.lastLabel);
  return (
    <div className="text-size-chip" role="status" aria-live="polite" data-visible={label ? "true" : "false"}>
      {label ?? last}
    </div>
  );
}

function Keys({ keys }: { keys: string[] }) {
  return (
    <span className="lirn-kbd-group">
      {keys.map((k) => (
        <kbd key={k}>{k}</kbd>
      ))}
    </span>
  );
}

export function EditorArea({ workspace }: { workspace: string }) {
  const tabs = useWorkspaceStore((s) => s.openTabs);
  const active = useWorkspaceStore((s) => s.activeTabIndex);
  const library = useLibrary();
  const mod = primaryModifierSymbol();
  let empty: React.ReactNode = null;
  if (tabs.length === 0) {
    empty = workspace ? (
      <p className="lirn-empty">
        Select a file from the sidebar, or press <Keys keys={[mod, "N"]} /> to create a new one
      </p>
    ) : (
      <div className="lirn-empty">
        <h2>{library.length > 0 ? "Choose a workspace" : "No workspaces yet"}</h2>
        <p>
          {library.length > 0
            ? "Select a workspace from the sidebar to browse files."
            : "Add a folder to start writing in Lirn."}
        </p>
        <button type="button" className="lirn-button" onClick={() => void addWorkspaceFromFolderDialog()}>
          {library.length > 0 ? "Add another workspace" : "Add workspace"}
        </button>
        <p>
          or press <Keys keys={[mod, "O"]} />
        </p>
      </div>
    );
  }
  return (
    <main className="editor-area">
      <TabBar />
      <div className="editor-area__panes">
        {tabs.map((t, i) => (
          <Pane
            key={t.filePath}
            path={t.filePath}
            workspacePath={t.workspacePath ?? workspace}
            active={i === active}
            workspace={workspace}
          />
        ))}
        {empty}
        {tabs[active] ? <FailureBanner key={tabs[active].filePath} filePath={tabs[active].filePath} /> : null}
        {tabs[active] ? <ConflictCard filePath={tabs[active].filePath} /> : null}
        {tabs[active] && isNoteOrText(tabs[active].filePath) ? (
          <PanelBoundary key={`inspector:${tabs[active].filePath}`} name="Inspector">
            <ActiveInspector
              filePath={tabs[active].filePath}
              workspacePath={tabs[active].workspacePath ?? workspace}
              plainText={fileKindOf(tabs[active].filePath)?.kind === "text"}
            />
          </PanelBoundary>
        ) : null}
        <PanelBoundary name="Document statistics" resetKey={tabs[active]?.filePath}>
          <DocumentStats />
        </PanelBoundary>
        <ScrollProgressBar />
        <TextSizeChip />
      </div>
      <LinkPopups />
    </main>
  );
}
