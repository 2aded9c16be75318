import { useEffect, useRef, useState, type ReactNode } from "react";
import { useFileWatcherStatusStore } from "../../stores/fileWatcherStatus";
import { useLayoutStore } from "../../stores/layout";
import { SORT_LABELS, SORT_ORDERS, useTreeSortStore } from "../../stores/treeSort";
import { activeTab, useWorkspaceStore } from "../../stores/workspace";
import {
  ArrowUpDownIcon,
  ChevronLeftIcon,
  PlusIcon,
  RefreshIcon,
  SearchIcon,
  TrashIcon,
  XIcon,
} from "../../shared/icons";
import { primaryModifierSymbol } from "../../shared/keys";
import { lastPathSegment } from "../../shared/paths";
import { Tooltip } from "../../shared/Tooltip";
import {
  addWorkspaceFromFolderDialog,
  removeWorkspace,
  selectWorkspace,
  showWorkspaceLibrary,
} from "../libraryActions";
import { OtherFilesList } from "../OtherFilesList";
import { openDocumentsFromFileDialog } from "../openDocument";
import { FileTree } from "../tree/FileTree";
import { ContextMenu, type MenuItem } from "../tree/ContextMenu";
import { createFolder, createUntitledFile } from "../tree/operations";
import { useLibrary } from "../useLibrary";
import { refreshFilesNow } from "../watch/refresh";
import { AgentBridgeCard } from "./AgentBridgeCard";
import { IndexStatusLine } from "../../search/BacklinksSection";
import { PanelBoundary } from "../../shared/ErrorBoundary";

function LibraryView() {
  const library = useLibrary();
  const paths = library.map((e) => e.path);
  const activePath = useWorkspaceStore((s) => activeTab(s)?.filePath);
  const names = new Map<string, number>();
  for (const e of library) names.set(e.name, (names.get(e.name) ?? 0) + 1);
  return (
    <div className="lirn-sidebar__scroll">
      <header className="lirn-section-header">
        <span>Workspaces</span>
        {library.length > 0 ? (
          <Tooltip label="Add workspace" shortcut={[primaryModifierSymbol(), "O"]}>
            <button
              type="button"
              className="lirn-icon-button"
              aria-label="Add workspace"
              onClick={() => void addWorkspaceFromFolderDialog()}
            >
              <PlusIcon size={14} />
            </button>
          </Tooltip>
        ) : null}
      </header>
      {library.length === 0 ? (
        <button type="button" className="lirn-button" onClick={() => void addWorkspaceFromFolderDialog()}>
          Add workspace <kbd>{primaryModifierSymbol()}</kbd> <kbd>O</kbd>
        </button>
      ) : (
        <ul className="lirn-list">
          {library.map((e) => (
            <li key={e.path} className="lirn-workspace-row">
              <Tooltip label={(names.get(e.name) ?? 0) > 1 ? `${e.parent}/${e.name}` : e.path}>
                <button
                  type="button"
                  className="lirn-row"
                  aria-label={`Open ${e.name}`}
                  onClick={() => selectWorkspace(e.path)}
                >
                  <span className="lirn-row__name">{e.name}</span>
                </button>
              </Tooltip>
              <Tooltip label="Remove workspace">
                <button
                  type="button"
                  className="lirn-icon-button lirn-workspace-row__remove"
                  aria-label={`Remove ${e.name} workspace`}
                  onClick={() => removeWorkspace(e.path)}
                >
                  <TrashIcon size={13} />
                </button>
              </Tooltip>
            </li>
          ))}
        </ul>
      )}
      <OtherFilesList
        variant="sidebar"
        workspacePaths={paths}
        activePath={activePath}
        onOpenFiles={() => void openDocumentsFromFileDialog()}
      />
    </div>
  );
}

function WorkspaceView({ workspace }: { workspace: string }) {
  const name = workspace ? lastPathSegment(workspace) : "Workspace";
  const [query, setQuery] = useState("");
  const [menu, setMenu] = useState<{ kind: "sort" | "new"; x: number; y: number } | null>(null);
  const [spinning, setSpinning] = useState(false);
  const health = useFileWatcherStatusStore((s) => (s.workspacePath === workspace ? s.health : "starting"));
  const order = useTreeSortStore((s) => s.orders[workspace] ?? "name-asc");
  const hover = useRef(false);
  useEffect(() => setQuery(""), [workspace]);

  const openMenu = (kind: "sort" | "new", e: React.MouseEvent) => {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    setMenu({ kind, x: r.left, y: r.bottom + 4 });
  };
  const sortItems: MenuItem[] = SORT_ORDERS.flatMap((o, i): MenuItem[] => {
    const item: MenuItem = {
      label: `${o === order ? "✓ " : ""}${SORT_LABELS[o]}`,
      run: () => useTreeSortStore.getState().setOrder(workspace, o),
    };
    return i === 2 ? [{ divider: true }, item] : [item];
  });
  const newItems: MenuItem[] = [
    { label: "New File", run: () => void createUntitledFile(workspace, workspace) },
    { label: "New Folder", run: () => void createFolder(workspace, workspace) },
  ];
  const sortTip =
    order === "name-asc"
      ? "Sort"
      : `Sorted by ${SORT_LABELS[order].charAt(0).toLowerCase()}${SORT_LABELS[order].slice(1)}`;

  return (
    <div
      className="lirn-sidebar__workspace"
      onPointerEnter={() => (hover.current = true)}
      onPointerLeave={() => (hover.current = false)}
    >
      <div className="lirn-sidebar__toolbar">
        <Tooltip label="Back to workspaces">
          <button
            type="button"
            className="lirn-icon-button"
            aria-label="Back to workspaces"
            onClick={showWorkspaceLibrary}
          >
            <ChevronLeftIcon size={14} />
          </button>
        </Tooltip>
        <span className="lirn-sidebar__name" title={name}>
          {name}
        </span>
        <Tooltip label={health === "failed" ? "Refresh — automatic updates are paused" : "Refresh"}>
          <button
            type="button"
            className="lirn-icon-button"
            aria-label="Refresh"
            data-spinning={spinning ? "true" : undefined}
            onClick={() => {
              setSpinning(true);
              setTimeout(() => setSpinning(false), 450);
              void refreshFilesNow(workspace);
            }}
          >
            <RefreshIcon size={14} />
          </button>
        </Tooltip>
        <Tooltip label={sortTip}>
          <button type="button" className="lirn-icon-button" aria-label="Sort" onClick={(e) => openMenu("sort", e)}>
            <ArrowUpDownIcon size={14} />
          </button>
        </Tooltip>
        <Tooltip label={`New in ${name}`}>
          <button
            type="button"
            className="lirn-icon-button"
            aria-label={`New in ${name}`}
            onClick={(e) => openMenu("new", e)}
          >
            <PlusIcon size={14} />
          </button>
        </Tooltip>
      </div>
      <div className="lirn-search-field">
        <SearchIcon size={13} />
        <input
          type="search"
          placeholder="Search"
          aria-label={`Search ${name}`}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== "Escape") return;
            e.stopPropagation();
            if (query) setQuery("");
            else e.currentTarget.blur();
          }}
        />
        {query ? (
          <button type="button" className="lirn-icon-button" aria-label="Clear search" onClick={() => setQuery("")}>
            <XIcon size={12} />
          </button>
        ) : null}
      </div>
      <PanelBoundary name="Index status" resetKey={workspace}>
        <IndexStatusLine workspace={workspace} />
      </PanelBoundary>
      <PanelBoundary name="Files" resetKey={workspace}>
        <FileTree workspace={workspace} workspaceName={name} searchQuery={query} sidebarBusy={() => hover.current} />
      </PanelBoundary>
      {menu ? (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={menu.kind === "sort" ? sortItems : newItems}
          onClose={() => setMenu(null)}
        />
      ) : null}
    </div>
  );
}

// `badge` stands beside the word mark (the app's update badge).
export function Sidebar({ workspace, badge }: { workspace: string; badge?: ReactNode }) {
  const view = useLayoutStore((s) => s.workspaceSidebarView);
  const showLibrary = view === "library" || !workspace;
  return (
    <aside className="lirn-sidebar">
      <div className="lirn-sidebar__header">
        <div className="lirn-brand-bar lirn-brand-bar--small" />
        <span className="lirn-wordmark lirn-wordmark--small">lirn</span>
        {badge}
      </div>
      {showLibrary ? <LibraryView /> : <WorkspaceView workspace={workspace} />}
      <PanelBoundary name="Agent Bridge card">
        <AgentBridgeCard />
      </PanelBoundary>
    </aside>
  );
}
