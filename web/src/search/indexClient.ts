// The page's side of the native workspace index: one active workspace, the
// newest status snapshot, and the calls that keep the index current. Off
// the desktop every call does nothing and answers empty lists.
import { invoke, isDesktopHost, listen } from "../host/native";
import { logWarn, warnOnFailure } from "../shared/log";
import { countPerf } from "../shared/perf";

type IndexState = "cold" | "building" | "ready" | "updating" | "degraded";

export interface IndexStatus {
  workspace: string;
  generation: number;
  revision: number;
  state: IndexState;
  documentCount: number;
  degradedReason: string | null;
  // While a first build runs: documents it has taken of those it has to write.
  progress?: { done: number; total: number } | null;
}

export interface SearchHit {
  path: string;
  name: string;
  snippet: string | null;
  matchedTerms: string[];
  score: number;
  // Shown from the previous query while this one runs.
  stale?: boolean;
}

export interface Backlink {
  sourceFile: string;
  sourceLine: string;
}

const RECONCILE_DELAY_MS = 400;

let activeWorkspace: string | null = null;
let snapshot: IndexStatus | null = null;
let listenerRegistered = false;
let reconcileTimer: ReturnType<typeof setTimeout> | null = null;
const subscribers = new Set<() => void>();

export function normalizeWorkspacePath(path: string): string {
  let p = path;
  while (p.length > 1 && p.endsWith("/")) p = p.slice(0, -1);
  return p;
}

function notify(): void {
  for (const s of [...subscribers]) s();
}

function isStatus(value: unknown): value is IndexStatus {
  if (!value || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.workspace === "string" &&
    typeof v.generation === "number" &&
    typeof v.revision === "number" &&
    typeof v.state === "string"
  );
}

// Replies and events can arrive out of order; only a newer status wins.
function offerIndexStatus(value: unknown): void {
  if (!activeWorkspace || !isStatus(value)) return;
  if (normalizeWorkspacePath(value.workspace) !== activeWorkspace) return;
  const current = snapshot;
  if (current && normalizeWorkspacePath(current.workspace) === activeWorkspace) {
    if (value.generation < current.generation) return;
    if (value.generation === current.generation && value.revision < current.revision) return;
    if (
      value.generation === current.generation &&
      value.revision === current.revision &&
      value.state === current.state &&
      value.documentCount === current.documentCount
    )
      return;
  }
  snapshot = value;
  notify();
}

function registerListener(): void {
  if (listenerRegistered) return;
  try {
    listen<IndexStatus>("workspace-index://status", (payload) => offerIndexStatus(payload));
    listenerRegistered = true;
  } catch (error) {
    logWarn("workspace index status listener failed", error);
  }
}

export async function ensureWorkspaceIndex(workspace: string): Promise<void> {
  if (!isDesktopHost()) return;
  const ws = normalizeWorkspacePath(workspace);
  if (ws === activeWorkspace) return;
  activeWorkspace = ws;
  snapshot = null;
  notify();
  registerListener();
  countPerf("indexBuilds");
  try {
    offerIndexStatus(await invoke("workspace_index_open", { workspace: ws }));
  } catch (error) {
    logWarn("workspace index open failed", error);
  }
}

export async function closeWorkspaceIndex(): Promise<void> {
  if (!isDesktopHost() || activeWorkspace === null) return;
  activeWorkspace = null;
  snapshot = null;
  if (reconcileTimer !== null) clearTimeout(reconcileTimer);
  reconcileTimer = null;
  notify();
  await invoke("workspace_index_close").catch(warnOnFailure("workspace_index_close"));
}

const isActive = (workspace: string) =>
  activeWorkspace !== null && normalizeWorkspacePath(workspace) === activeWorkspace;

export function requestWorkspaceIndexReconcile(workspace: string): void {
  if (!isDesktopHost() || !isActive(workspace)) return;
  const ws = normalizeWorkspacePath(workspace);
  if (reconcileTimer !== null) clearTimeout(reconcileTimer);
  reconcileTimer = setTimeout(() => {
    reconcileTimer = null;
    if (!isActive(ws)) return;
    countPerf("indexReconciles");
    invoke("workspace_index_reconcile", { workspace: ws }).then(offerIndexStatus, (error) =>
      logWarn("workspace index reconcile failed", error),
    );
  }, RECONCILE_DELAY_MS);
}

// The native side reads the file: the text never crosses the IPC.
export function upsertWorkspaceIndexPath(workspace: string, path: string): void {
  if (!isDesktopHost() || !isActive(workspace)) return;
  const ws = normalizeWorkspacePath(workspace);
  countPerf("indexUpserts");
  invoke("workspace_index_upsert", { workspace: ws, path, content: null }).then(offerIndexStatus, (error) => {
    logWarn("workspace index upsert failed", error);
    requestWorkspaceIndexReconcile(ws);
  });
}

export async function searchWorkspaceIndex(workspace: string, query: string, limit = 20): Promise<SearchHit[]> {
  if (!isDesktopHost()) return [];
  const hits = await invoke("workspace_index_search", { workspace: normalizeWorkspacePath(workspace), query, limit });
  return Array.isArray(hits) ? (hits as SearchHit[]) : [];
}

export async function backlinksFromWorkspaceIndex(workspace: string, path: string, limit = 500): Promise<Backlink[]> {
  if (!isDesktopHost()) return [];
  countPerf("backlinkMemoryScans");
  const links = await invoke("workspace_index_backlinks", {
    workspace: normalizeWorkspacePath(workspace),
    path,
    limit,
  });
  return Array.isArray(links) ? (links as Backlink[]) : [];
}

export const getWorkspaceIndexSnapshot = (): IndexStatus | null => snapshot;

export function subscribeWorkspaceIndex(listener: () => void): () => void {
  subscribers.add(listener);
  return () => void subscribers.delete(listener);
}

export function isIndexReadyFor(status: IndexStatus | null, workspace: string): boolean {
  return (
    status !== null &&
    normalizeWorkspacePath(status.workspace) === normalizeWorkspacePath(workspace) &&
    (status.state === "ready" || status.state === "updating")
  );
}

// Content search answers from the start of a first build: from what it has
// written so far.
export function isIndexSearchableFor(status: IndexStatus | null, workspace: string): boolean {
  return (
    status !== null &&
    normalizeWorkspacePath(status.workspace) === normalizeWorkspacePath(workspace) &&
    (status.state === "ready" || status.state === "updating" || status.state === "building")
  );
}

export const isPartialIndex = (status: IndexStatus | null): boolean => status?.state === "building";

// For tests: back to a fresh page.
export function resetIndexClientForTests(): void {
  activeWorkspace = null;
  snapshot = null;
  listenerRegistered = false;
  if (reconcileTimer !== null) clearTimeout(reconcileTimer);
  reconcileTimer = null;
  subscribers.clear();
}
