import { useVirtualizer } from "@tanstack/react-virtual";
import { useDeferredValue, useMemo, useRef } from "react";
import { useOffsetTop } from "../shared/useOffsetTop";
import { FileName } from "../shared/FileName";
import { PanelBoundary } from "../shared/ErrorBoundary";
import { activeTab, useWorkspaceStore } from "../stores/workspace";
import type { TreeEntry } from "../stores/workspaceTree";
import { actionHooks } from "../shared/hooks";
import { extensionOf } from "../shared/fileKinds";
import { isIndexReadyFor, type SearchHit } from "./indexClient";
import { mergeHits, nameMatches, snippetHtml } from "./searchResults";
import { useIndexStatus, useWorkspaceSearch } from "./useWorkspaceSearch";
import { BuildProgress } from "./BuildProgress";
import "./search.css";

function openHit(hit: SearchHit, workspace: string): void {
  useWorkspaceStore.getState().openFile(hit.path, workspace);
  const term = hit.matchedTerms[0];
  const ext = extensionOf(hit.path);
  if (term && (ext === "csv" || ext === "tsv")) actionHooks().openDataViewFind?.(hit.path, term);
}

export interface SearchResultsProps {
  workspace: string;
  query: string;
  tree: readonly TreeEntry[];
  hidden: (path: string) => boolean;
}

function SearchResultsList({ workspace, query, tree, hidden }: SearchResultsProps) {
  const deferred = useDeferredValue(query).trim();
  const status = useIndexStatus();
  const { hits: indexHits, partial, stale } = useWorkspaceSearch(workspace, deferred);
  const activePath = useWorkspaceStore((s) => activeTab(s)?.filePath);
  const hits = useMemo(() => {
    if (!deferred) return [];
    return mergeHits(nameMatches(tree, deferred, hidden), indexHits, hidden, stale);
  }, [deferred, tree, hidden, indexHits, stale]);
  // Only the hits in view are drawn: a one-letter filter over a large
  // workspace matches thousands of names.
  const sectionRef = useRef<HTMLElement>(null);
  const offset = useOffsetTop(sectionRef);
  const virtualizer = useVirtualizer({
    count: hits.length,
    getScrollElement: () => sectionRef.current?.closest<HTMLElement>(".lirn-tree") ?? null,
    estimateSize: (i) => (hits[i]?.snippet ? 58 : 28),
    getItemKey: (i) => hits[i]?.path ?? i,
    overscan: 8,
    gap: 1,
    scrollMargin: offset,
    initialRect: { width: 280, height: 800 },
  });

  if (!deferred) return null;
  if (hits.length === 0) {
    const indexing =
      status !== null &&
      (status.state === "building" || status.state === "cold") &&
      !isIndexReadyFor(status, workspace);
    return (
      <div className="lirn-tree-state search-results__empty">
        <div>{indexing || (partial && status) ? "Indexing document contents…" : "No matches"}</div>
        {status && partial ? <BuildProgress status={status} /> : null}
        <div className="lirn-tree-state__detail">Press Esc to clear search</div>
      </div>
    );
  }
  return (
    <>
      {partial && status ? (
        <div className="search-results__partial" role="status">
          <span>Partial results: the index is still being built</span>
          <BuildProgress status={status} />
        </div>
      ) : null}
      <section
        ref={sectionRef}
        className="search-results"
        aria-label="Search results"
        aria-busy={stale ? "true" : undefined}
        style={{ height: virtualizer.getTotalSize() }}
      >
        {virtualizer.getVirtualItems().map((item) => {
          const hit = hits[item.index]!;
          return (
            <button
              key={item.key}
              ref={virtualizer.measureElement}
              data-index={item.index}
              style={{ transform: `translateY(${item.start - offset}px)` }}
              type="button"
              className="search-results__hit"
              data-path={hit.path}
              data-active={hit.path === activePath ? "true" : undefined}
              data-stale={hit.stale ? "true" : undefined}
              onClick={() => openHit(hit, workspace)}
            >
              <span className="search-results__name">
                <FileName name={hit.name} />
              </span>
              {hit.snippet ? (
                <span
                  className="search-results__snippet"
                  dangerouslySetInnerHTML={{ __html: snippetHtml(hit.snippet, hit.matchedTerms) }}
                />
              ) : null}
            </button>
          );
        })}
      </section>
    </>
  );
}

// A failing query shows its failure in place of the results; the tree, the
// tabs and the editors stay, and the next query draws afresh.
export function SearchResults(props: SearchResultsProps) {
  return (
    <PanelBoundary name="Search results" resetKey={props.query}>
      <SearchResultsList {...props} />
    </PanelBoundary>
  );
}
