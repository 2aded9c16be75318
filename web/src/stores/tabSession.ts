// The tab session: the open tabs of the window, kept under one global key,
// with the older per-workspace records as a fallback.
import { isPlainObject, readJson, writePreference } from "../shared/storage";
import { libraryPaths } from "./library";
import { clampActiveIndex, sanitiseTabs, type TabRecord } from "./tabRecords";
import { useWorkspaceStore } from "./workspace";

export const TABS_GLOBAL_KEY = "lirn-tabs-global-v1";
export const workspaceRecordKey = (path: string) => `lirn-workspace:${path}`;
const WRITE_DELAY_MS = 500;

export interface TabSession {
  openTabs: TabRecord[];
  activeTabIndex: number;
}

export interface WorkspaceRecord extends TabSession {
  expandedFolders: string[];
  window?: unknown;
}

function readGlobalTabs(hint: string): TabSession | null {
  const raw = readJson(TABS_GLOBAL_KEY, null);
  if (!isPlainObject(raw) || raw.version !== 1) return null;
  const openTabs = sanitiseTabs(raw.openTabs, hint, libraryPaths());
  return { openTabs, activeTabIndex: clampActiveIndex(raw.activeTabIndex, openTabs.length) };
}

export function readWorkspaceRecord(path: string): WorkspaceRecord | null {
  const raw = readJson(workspaceRecordKey(path), null);
  if (!isPlainObject(raw) || raw.version !== 1 || !Array.isArray(raw.expandedFolders)) return null;
  const openTabs = sanitiseTabs(raw.openTabs, path, libraryPaths());
  const record: WorkspaceRecord = {
    expandedFolders: raw.expandedFolders.filter((p): p is string => typeof p === "string"),
    openTabs,
    activeTabIndex: clampActiveIndex(raw.activeTabIndex, openTabs.length),
  };
  if (raw.window !== undefined) record.window = raw.window;
  return record;
}

// Writes the expanded folders, keeping the stored tabs and window as they were.
export function writeWorkspaceExpanded(path: string, expanded: Iterable<string>): void {
  const prior = readWorkspaceRecord(path);
  const record: Record<string, unknown> = {
    version: 1,
    expandedFolders: [...expanded],
    openTabs: prior?.openTabs ?? [],
    activeTabIndex: prior ? prior.activeTabIndex : -1,
  };
  if (prior?.window !== undefined) record.window = prior.window;
  writePreference(workspaceRecordKey(path), record);
}

function writeGlobalTabs(session: TabSession): void {
  writePreference(TABS_GLOBAL_KEY, {
    version: 1,
    openTabs: session.openTabs,
    activeTabIndex: clampActiveIndex(session.activeTabIndex, session.openTabs.length),
  });
}

function fallbackFromWorkspace(workspace: string): boolean {
  if (!workspace) return false;
  const record = readWorkspaceRecord(workspace);
  if (!record || record.openTabs.length === 0) return false;
  useWorkspaceStore.getState().loadSession(record.openTabs, record.activeTabIndex);
  writeGlobalTabs(record);
  return true;
}

// Restores the session once, then keeps writing it 500 ms after each change.
// Returns a stop function and a function to offer a later workspace path.
export function startTabSession(workspace: string) {
  const global = readGlobalTabs(workspace);
  let globalWasAbsent = global === null;
  if (global) useWorkspaceStore.getState().loadSession(global.openTabs, global.activeTabIndex);
  else fallbackFromWorkspace(workspace);

  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    if (timer === null) return;
    clearTimeout(timer);
    timer = null;
    const s = useWorkspaceStore.getState();
    writeGlobalTabs({ openTabs: s.openTabs, activeTabIndex: s.activeTabIndex });
  };
  const unsubscribe = useWorkspaceStore.subscribe((s, prev) => {
    if (s.openTabs === prev.openTabs && s.activeTabIndex === prev.activeTabIndex) return;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(flush, WRITE_DELAY_MS);
  });
  window.addEventListener("beforeunload", flush);

  return {
    workspaceKnown(path: string) {
      if (!globalWasAbsent || !path || useWorkspaceStore.getState().openTabs.length > 0) return;
      globalWasAbsent = false;
      fallbackFromWorkspace(path);
    },
    stop() {
      flush();
      unsubscribe();
      window.removeEventListener("beforeunload", flush);
    },
  };
}
