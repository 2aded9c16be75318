import { beforeEach, describe, expect, it } from "vitest";
import { CLOSED_TAB_LIMIT, useWorkspaceStore, wrappedTabIndex } from "./workspace";
import type { TabRecord } from "./tabRecords";

const tab = (filePath: string): TabRecord => ({ filePath, workspacePath: "/w", scrollPosition: 0 });
const s = useWorkspaceStore.getState;
const paths = () => s().openTabs.map((t) => t.filePath);

function load(files: string[], active: number) {
  useWorkspaceStore.setState({ closedTabs: [] });
  s().loadSession(files.map(tab), active);
}

describe("tab model", () => {
  beforeEach(() => s().resetForNewWorkspace());

  it.each([
    {
      name: "closing the active last tab moves left",
      tabs: ["/a", "/b", "/c"],
      active: 2,
      close: 2,
      expect: 1,
      path: "/b",
    },
    {
      name: "closing the active middle tab keeps the index",
      tabs: ["/a", "/b", "/c"],
      active: 1,
      close: 1,
      expect: 1,
      path: "/c",
    },
    {
      name: "closing a tab left of the active keeps the file",
      tabs: ["/a", "/b", "/c"],
      active: 2,
      close: 0,
      expect: 1,
      path: "/c",
    },
    { name: "closing a tab right of the active", tabs: ["/a", "/b", "/c"], active: 0, close: 2, expect: 0, path: "/a" },
    { name: "closing the only tab", tabs: ["/a"], active: 0, close: 0, expect: -1, path: undefined },
  ])("$name", ({ tabs, active, close, expect: index, path }) => {
    load(tabs, active);
    s().closeTab(close);
    expect(s().activeTabIndex).toBe(index);
    expect(s().openTabs[s().activeTabIndex]?.filePath).toBe(path);
    expect([...s().selectedPaths]).toEqual(path ? [path] : []);
  });

  it("ignores out-of-range closes and keeps at most 20 closed tabs", () => {
    const files = Array.from({ length: CLOSED_TAB_LIMIT + 1 }, (_, i) => `/f${i}`);
    load(files, 0);
    s().closeTab(99);
    expect(s().openTabs).toHaveLength(21);
    for (let i = 0; i < files.length; i++) s().closeTab(0);
    expect(s().closedTabs).toHaveLength(20);
    expect(s().closedTabs[0]!.filePath).toBe("/f1");
    load(["/x"], 0);
    s().closeTab(0, { recordHistory: false });
    expect(s().closedTabs).toHaveLength(0);
  });

  it("restores a closed tab onto an open one with the same normalised path", () => {
    load(["/a/b.md", "/c.md"], 1);
    s().restoreClosedTab(tab("/a/./b.md"));
    expect(paths()).toEqual(["/a/b.md", "/c.md"]);
    expect(s().activeTabIndex).toBe(0);
    s().restoreClosedTab(tab("/d.md"));
    expect(s().activeTabIndex).toBe(2);
  });

  it("reorders and keeps the active file", () => {
    load(["/a", "/b", "/c"], 0);
    s().reorderTabs(0, 2);
    expect(paths()).toEqual(["/b", "/c", "/a"]);
    expect(s().activeTabIndex).toBe(2);
  });

  it("renames a prefix only at segment boundaries", () => {
    load(["/a/b", "/a/b/x.md", "/a/bc/y.md"], 0);
    s().closeTab(1);
    useWorkspaceStore.setState({
      expandedFolders: new Set(["/a/b", "/a/bc"]),
      sidebarFocusedPath: "/a/b/x.md",
      selectedPaths: new Set(["/a/b/x.md", "/a/bc/y.md"]),
    });
    s().renamePathPrefix("/a/b", "/a/z");
    expect(paths()).toEqual(["/a/z", "/a/bc/y.md"]);
    expect([...s().expandedFolders].sort()).toEqual(["/a/bc", "/a/z"]);
    expect(s().sidebarFocusedPath).toBe("/a/z/x.md");
    expect([...s().selectedPaths].sort()).toEqual(["/a/bc/y.md", "/a/z/x.md"]);
    expect(s().popClosedTab()?.filePath).toBe("/a/z/x.md");
  });

  it("records a scroll on the scrolled tab only, and nothing when it did not move", () => {
    load(["/a", "/b"], 0);
    const other = s().openTabs[1];
    s().updateScrollPosition("/a", 120);
    expect(s().openTabs[0]!.scrollPosition).toBe(120);
    expect(s().openTabs[1]).toBe(other);
    const tabs = s().openTabs;
    s().updateScrollPosition("/a", 120);
    expect(s().openTabs).toBe(tabs);
  });

  it("keeps a reopened tab's place through the closed record", () => {
    load(["/a"], 0);
    s().closeTab(0);
    s().updateTabSelection("/a", 42, 300);
    expect(s().popClosedTab()).toMatchObject({ cursorPosition: 42, scrollPosition: 300 });
  });

  it("recomputes owners only when one changes", () => {
    load(["/w/a.md", "/v/b.md"], 0);
    const before = s().openTabs;
    s().reconcileWorkspaceOwners(["/w", "/v"]);
    expect(s().openTabs.map((t) => t.workspacePath)).toEqual(["/w", "/v"]);
    const after = s().openTabs;
    s().reconcileWorkspaceOwners(["/w", "/v"]);
    expect(s().openTabs).toBe(after);
    expect(after).not.toBe(before);
  });
});

describe("wrappedTabIndex", () => {
  it.each([
    [0, 1, 0, -1],
    [-1, 1, 3, 0],
    [-1, -1, 3, 2],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [1, 1, 3, 2],
  ] as const)("(%s, %s, %s) -> %s", (current, step, count, out) => {
    expect(wrappedTabIndex(current, step, count)).toBe(out);
  });
});
