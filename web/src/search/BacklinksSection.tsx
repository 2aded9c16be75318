import { useQuery } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { ChevronRightIcon } from "../shared/icons";
import { lastPathSegment } from "../shared/paths";
import { useWorkspaceStore } from "../stores/workspace";
import { backlinksFromWorkspaceIndex, isIndexReadyFor, normalizeWorkspacePath, type Backlink } from "./indexClient";
import { BuildProgress } from "./BuildProgress";
import { useIndexStatus } from "./useWorkspaceSearch";

// The notes linking to one file, from the index while it is ready for this
// workspace; a failed query gives none.
export function useBacklinks(workspace: string, path: string): Backlink[] {
  const status = useIndexStatus();
  const ready = isIndexReadyFor(status, workspace);
  const links = useQuery({
    queryKey: ["backlinks", normalizeWorkspacePath(workspace), path, status?.generation ?? 0, status?.revision ?? 0],
    queryFn: () => backlinksFromWorkspaceIndex(workspace, path),
    enabled: ready,
    staleTime: Infinity,
    placeholderData: (previous, previousQuery) =>
      previousQuery &&
      previousQuery.queryKey[1] === normalizeWorkspacePath(workspace) &&
      previousQuery.queryKey[2] === path
        ? previous
        : undefined,
  });
  return ready && !links.isError ? (links.data ?? []) : [];
}

// The notes linking to one file, under its editor.
export function BacklinksSection({ workspace, path }: { workspace: string; path: string }) {
  const [open, setOpen] = useState(false);
  const list = useBacklinks(workspace, path);
  const section = useRef<HTMLElement>(null);
  // The section sits at the foot of the note, often at the pane's lower
  // edge: an opened list is brought into view, else nothing seems to open.
  useEffect(() => {
    if (open) section.current?.scrollIntoView({ block: "nearest" });
  }, [open]);
  if (list.length === 0) return null;
  return (
    <section ref={section} className="backlinks" aria-label="Backlinks">
      <button
        type="button"
        className="backlinks__toggle"
        aria-expanded={open}
        aria-label="Toggle backlinks"
        onClick={() => setOpen(!open)}
      >
        <ChevronRightIcon size={12} className="backlinks__chevron" />
        <span>
          {list.length} {list.length === 1 ? "backlink" : "backlinks"}
        </span>
      </button>
      {open ? (
        <ul className="backlinks__list">
          {list.map((link, i) => (
            <li key={`${link.sourceFile}:${i}`}>
              <button
                type="button"
                className="backlinks__entry"
                onClick={() => useWorkspaceStore.getState().openFile(link.sourceFile, workspace)}
              >
                <span className="backlinks__name">{lastPathSegment(link.sourceFile)}</span>
                <span className="backlinks__line">{link.sourceLine}</span>
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}

// The index's state, live, for the sidebar.
export function IndexStatusLine({ workspace }: { workspace: string }) {
  const status = useIndexStatus();
  if (!status || normalizeWorkspacePath(status.workspace) !== normalizeWorkspacePath(workspace)) return null;
  const progress = status.state === "building" ? status.progress : null;
  const text =
    status.state === "degraded"
      ? "Search index unavailable"
      : progress
        ? `Indexing document contents… ${Math.min(progress.done, progress.total).toLocaleString()} of ${progress.total.toLocaleString()} notes`
        : status.state === "building" || status.state === "cold"
          ? "Indexing document contents…"
          : `${status.documentCount} ${status.documentCount === 1 ? "note" : "notes"} indexed`;
  return (
    <div
      className="search-index-status"
      role="status"
      data-state={status.state}
      title={status.degradedReason ?? undefined}
    >
      {text}
      <BuildProgress status={status} />
    </div>
  );
}
