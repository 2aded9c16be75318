// Index hits for the sidebar search, cached per workspace, index generation,
// revision and query.
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useSyncExternalStore } from "react";
import {
  getWorkspaceIndexSnapshot,
  isIndexReadyFor,
  normalizeWorkspacePath,
  searchWorkspaceIndex,
  subscribeWorkspaceIndex,
  type SearchHit,
} from "./indexClient";

export const useIndexStatus = () =>
  useSyncExternalStore(subscribeWorkspaceIndex, getWorkspaceIndexSnapshot, getWorkspaceIndexSnapshot);

export function useWorkspaceSearch(workspace: string, query: string): { hits: SearchHit[]; ready: boolean } {
  const status = useIndexStatus();
  const ready = isIndexReadyFor(status, workspace);
  const enabled = ready && query.length >= 2;
  const result = useQuery({
    queryKey: [
      "workspace-search",
      normalizeWorkspacePath(workspace),
      status?.generation ?? 0,
      status?.revision ?? 0,
      query,
    ],
    queryFn: () => searchWorkspaceIndex(workspace, query),
    enabled,
    staleTime: Infinity,
    gcTime: 60_000,
    placeholderData: keepPreviousData,
  });
  if (!enabled || result.isError) return { hits: [], ready };
  return { hits: result.data ?? [], ready };
}
