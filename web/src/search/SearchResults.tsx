import { useDeferredValue, useMemo } from "react";
import { FileName } from "../shared/FileName";
import { activeTab, useWorkspaceStore } from "../stores/workspace";
import type { TreeEntry } from "../workspace/watch/tree";
import { isIndexReadyFor } from "./indexClient";
import { mergeHits, nameMatches, snippetHtml } from "./searchResults";
import { useIndexStatus, useWorkspaceSearch } from "./useWorkspaceSearch";
import "./search.css";

export interface SearchResultsProps {
  workspace: string;
  query: string;
  tree: readonly TreeEntry[];
  hidden: (path: string) => boolean;
}

export function SearchResults({ workspace, query, tree, hidden }: SearchResultsProps) {
  const deferred = useDeferredValue(query).trim();
  const status = useIndexStatus();
  const { hits: indexHits } = useWorkspaceSearch(workspace, deferred);
  const activePath = useWorkspaceStore((s) => activeTab(s)?.filePath);
  const hits = useMemo(() => {
    if (!deferred) return [];
    return mergeHits(nameMatches(tree, deferred, hidden), indexHits, hidden);
  }, [deferred, tree, hidden, indexHits]);

  if (!deferred) return null;
  if (hits.length === 0) {
    const indexing = status !== null && (status.state === "building" || status.state === "cold") && !isIndexReadyFor(status, workspace);
    return (
      <div className="lirn-tree-state search-results__empty">
        <div>{indexing ? "Indexing document contents…" : "No matches"}</div>
        <div className="lirn-tree-state__detail">Press Esc to clear search</div>
      </div>
    );
  }
  return (
    <section className="search-results" aria-label="Search results">
      {hits.map((hit) => (
        <button
          key={hit.path}
          type="button"
          className="search-results__hit"
          data-path={hit.path}
          data-active={hit.path === activePath ? "true" : undefined}
          onClick={() => useWorkspaceStore.getState().openFile(hit.path, workspace)}
        >
          <span className="search-results__name">
            <FileName name={hit.name} />
          </span>
          {hit.snippet ? (
            <span className="search-results__snippet" dangerouslySetInnerHTML={{ __html: snippetHtml(hit.snippet, hit.matchedTerms) }} />
          ) : null}
        </button>
      ))}
    </section>
  );
}
