import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TABS_GLOBAL_KEY, startTabSession, workspaceRecordKey, writeWorkspaceExpanded } from "./tabSession";
import { useWorkspaceStore } from "./workspace";

describe("tab session", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useWorkspaceStore.getState().loadSession([], -1);
  });
  afterEach(() => vi.useRealTimers());

  it("falls back to the workspace record and writes the global record at once", () => {
    localStorage.setItem(
      workspaceRecordKey("/w"),
      JSON.stringify({ version: 1, expandedFolders: [], openTabs: [{ filePath: "/w/a.md" }], activeTabIndex: 4 }),
    );
    const session = startTabSession("/w");
    expect(useWorkspaceStore.getState().openTabs.map((t) => t.filePath)).toEqual(["/w/a.md"]);
    expect(JSON.parse(localStorage.getItem(TABS_GLOBAL_KEY)!)).toMatchObject({ version: 1, activeTabIndex: 0 });
    session.stop();
  });

  it("writes 500 ms after the last change, and at stop", () => {
    const session = startTabSession("");
    useWorkspaceStore.getState().loadSession([{ filePath: "/a.md", workspacePath: "", scrollPosition: 0 }], 0);
    vi.advanceTimersByTime(400);
    useWorkspaceStore.getState().loadSession([{ filePath: "/b.md", workspacePath: "", scrollPosition: 0 }], 0);
    vi.advanceTimersByTime(400);
    expect(localStorage.getItem(TABS_GLOBAL_KEY)).toBeNull();
    vi.advanceTimersByTime(100);
    expect(JSON.parse(localStorage.getItem(TABS_GLOBAL_KEY)!).openTabs[0].filePath).toBe("/b.md");
    useWorkspaceStore.getState().loadSession([], -1);
    session.stop();
    expect(JSON.parse(localStorage.getItem(TABS_GLOBAL_KEY)!)).toEqual({
      version: 1,
      openTabs: [],
      activeTabIndex: -1,
    });
  });

  it("keeps the stored tabs and window when saving expanded folders", () => {
    localStorage.setItem(
      workspaceRecordKey("/w"),
      JSON.stringify({
        version: 1,
        expandedFolders: [],
        openTabs: [{ filePath: "/w/a.md" }],
        activeTabIndex: 0,
        window: { w: 1 },
      }),
    );
    writeWorkspaceExpanded("/w", ["/w/sub"]);
    expect(JSON.parse(localStorage.getItem(workspaceRecordKey("/w"))!)).toEqual({
      version: 1,
      expandedFolders: ["/w/sub"],
      openTabs: [{ filePath: "/w/a.md", workspacePath: "/w", scrollPosition: 0 }],
      activeTabIndex: 0,
      window: { w: 1 },
    });
  });
});
