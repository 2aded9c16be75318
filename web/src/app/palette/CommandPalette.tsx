import { useQuery } from "@tanstack/react-query";
import { useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import { FileName } from "../../shared/FileName";
import { displayKeys } from "../../shared/keys";

import { useAgentBridgeStore } from "../../stores/agentBridge";
import { queryKeys } from "../../stores/queryClient";
import { globalRecentFiles, recentFilesOf } from "../../stores/recentFiles";
import { useOverlayStore } from "../../stores/overlay";
import { useLibrary } from "../../workspace/useLibrary";
import { selectWorkspace } from "../../workspace/libraryActions";
import { openDocument } from "../../workspace/openDocument";
import { readWorkspaceTree, treeFilePaths } from "../../stores/workspaceTree";
import { commonFolder } from "../../shared/paths";
import { actionResults, fileResults, type PaletteResult } from "./paletteModel";
import "./palette.css";

export function Keycaps({ keys }: { keys: string[] }) {
  return (
    <span className="lirn-kbd-group">
      {displayKeys(keys).map((k, i) => (
        <kbd key={`${k}-${i}`}>{k}</kbd>
      ))}
    </span>
  );
}

export function CommandPalette({ workspace }: { workspace: string }) {
  const open = useOverlayStore((s) => s.commandPaletteOpen);
  const mode = useOverlayStore((s) => s.commandPaletteMode);
  if (!open) return null;
  return <PaletteDialog key={mode} workspace={workspace} mode={mode} />;
}

function PaletteDialog({ workspace, mode }: { workspace: string; mode: "all" | "files" }) {
  const [typed, setTyped] = useState("");
  const [selected, setSelected] = useState(0);
  const [glide, setGlide] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const deferred = useDeferredValue(typed).toLowerCase().trim();
  const bridge = useAgentBridgeStore((s) => s.status);
  const library = useLibrary();
  const tree = useQuery({
    queryKey: queryKeys.directory(workspace),
    queryFn: () => readWorkspaceTree(workspace),
    enabled: workspace !== "",
    staleTime: Infinity,
  });
  const files = useMemo(() => treeFilePaths(tree.data), [tree.data]);
  const base = useMemo(() => commonFolder(files) || workspace, [files, workspace]);

  const rows: PaletteResult[] = useMemo(() => {
    if (mode === "all") return actionResults(deferred, { workspace, agentBridge: bridge });
    return fileResults(
      deferred,
      {
        treeFiles: files,
        globalRecent: globalRecentFiles(),
        workspaceRecent: workspace ? recentFilesOf(workspace) : [],
        workspaces: library.map((e) => ({ path: e.path, name: e.name })),
      },
      { openFile: (p) => void openDocument(p), selectWorkspace },
    );
  }, [mode, deferred, workspace, bridge, files, library]);

  useEffect(() => input.current?.focus(), []);
  useEffect(() => setSelected(0), [deferred]);
  const current = Math.min(selected, Math.max(0, rows.length - 1));

  useEffect(() => {
    list.current?.querySelector(`[data-index="${current}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [current]);

  const close = () => useOverlayStore.getState().closeCommandPalette();
  const run = (row: PaletteResult | undefined) => {
    if (!row || row.disabled) return;
    close();
    setTyped("");
    row.execute();
  };

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setGlide(false);
      setSelected(Math.max(0, Math.min(rows.length - 1, current + (e.key === "ArrowDown" ? 1 : -1))));
    } else if (e.key === "Enter") {
      e.preventDefault();
      run(rows[current]);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  };

  let lastSection: string | undefined;
  const label = mode === "all" ? "Command palette" : "Open workspace or file";
  return (
    <div className="command-palette__backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div
        className="command-palette"
        role="dialog"
        aria-modal="true"
        aria-label={label}
        data-mode={mode}
        onKeyDown={onKey}
      >
        <input
          ref={input}
          className="command-palette__input"
          placeholder={mode === "all" ? "Search commands..." : "Search workspaces or files..."}
          spellCheck={false}
          autoCapitalize="off"
          autoCorrect="off"
          autoComplete="off"
          value={typed}
          onChange={(e) => {
            setTyped(e.target.value);
            setSelected(0);
          }}
        />
        <div ref={list} className="command-palette__list" role="listbox" aria-label={label}>
          {rows.length === 0 ? <div className="command-palette__empty">No results</div> : null}
          {rows.map((row, i) => {
            const header = row.section && row.section !== lastSection ? row.section : null;
            lastSection = row.section;
            const folder =
              row.category === "file" && row.parentPath !== undefined
                ? row.parentPath === base
                  ? ""
                  : row.parentPath.startsWith(base + "/")
                    ? row.parentPath.slice(base.length + 1)
                    : row.parentPath
                : row.parentPath;
            return (
              <div key={row.id} role="presentation">
                {header ? <div className="command-palette__section">{header}</div> : null}
                <div
                  role="option"
                  aria-selected={i === current}
                  aria-disabled={row.disabled || undefined}
                  className="command-palette__row"
                  data-index={i}
                  data-id={row.id}
                  data-selected={i === current ? "true" : undefined}
                  data-glide={i === current && glide ? "true" : undefined}
                  onMouseMove={() => {
                    if (i !== current) {
                      setGlide(true);
                      setSelected(i);
                    }
                  }}
                  onClick={() => run(row)}
                >
                  <span className="command-palette__label">
                    {row.category === "file" ? <FileName name={row.label} /> : row.label}
                  </span>
                  {row.disabled && row.disabledReason ? (
                    <span className="command-palette__reason">{row.disabledReason}</span>
                  ) : folder ? (
                    <span className="command-palette__folder">{folder}</span>
                  ) : null}
                  {row.shortcut ? <Keycaps keys={row.shortcut} /> : null}
                </div>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
