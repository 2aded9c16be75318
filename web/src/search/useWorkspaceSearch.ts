// Index hits for the sidebar search, cached per workspace, index generation,
// revision, document count (a first build's batches) and query.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useSyncExternalStore } from "react";
import {
  getWorkspaceIndexSnapshot,
  isIndexSearchableFor,
  isPartialIndex,
  normalizeWorkspacePath,
  searchWorkspaceIndex,
  subscribeWorkspaceIndex,
  type SearchHit,
} from "./indexClient";

export const useIndexStatus = () =>
  useSyncExternalStore(subscribeWorkspaceIndex, getWorkspaceIndexSnapshot, getWorkspaceIndexSnapshot);

export interface WorkspaceSearch {
  hits: SearchHit[];
  // The index answers (a first build's partial answers included).
  ready: boolean;
  // The hits come from a first build still running.
  partial: boolean;
  // The hits are the previous query's, shown while this one runs.
  stale: boolean;
}

export function useWorkspaceSearch(workspace: string, query: string): WorkspaceSearch {
  const status = useIndexStatus();
  const ready = isIndexSearchableFor(status, workspace);
  const enabled = ready && query.length >= 2;
  const result = useQuery({
    queryKey: [
      "workspace-search",
      normalizeWorkspacePath(workspace),
      status?.generation ?? 0,
      status?.revision ?? 0,
      status?.documentCount ?? 0,
      query,
    ],
    queryFn: () => searchWorkspaceIndex(workspace, query),
    enabled,
    staleTime: Infinity,
    gcTime: 60_000,
    placeholderData: keepPreviousData,
  });
  const partial = isPartialIndex(status);
  if (!enabled || result.isError) return { hits: [], ready, partial, stale: false };
  return { hits: result.data ?? [], ready, partial, stale: result.isPlaceholderData };
}
