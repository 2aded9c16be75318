import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { installMemoryFs } from "../../test/memoryFs";
import { useBannerStore } from "../../stores/banner";
import { queryClient, queryKeys } from "../../stores/queryClient";
import { useWorkspaceStore } from "../../stores/workspace";
import * as fileMoves from "../../documents/fileMoves";
import type { TreeEntry } from "../../stores/workspaceTree";
import { autoScrollStep, dragLabel } from "./treeModel";
import { invalidNameReason, nextFolderName, nextUntitledName, renameTarget } from "./naming";
import { createUntitledFile, moveEntries, renameEntry } from "./operations";
import { sortEntries } from "./sort";
import { queueTrash, undoTrash } from "./trash";

// The tree's operations without the document layer: its calls are only recorded.
vi.mock("../../documents/fileMoves", () => ({
  flushPendingSave: vi.fn(async () => {}),
  carryPendingEdits: vi.fn(async () => {}),
  renameBaseline: vi.fn(),
  clearSaveFailure: vi.fn(),
}));

const file = (path: string, mtimeMs?: number): TreeEntry => ({
  name: path.slice(path.lastIndexOf("/") + 1),
  path,
  isDirectory: false,
  ...(mtimeMs !== undefined ? { mtimeMs } : {}),
});
const dir = (path: string, children: TreeEntry[]): TreeEntry => ({
  name: path.slice(path.lastIndexOf("/") + 1),
  path,
  isDirectory: true,
  children,
});
const names = (list: TreeEntry[]) => list.map((e) => e.name);

describe("sorting", () => {
  const tree = [
    file("/w/b10.md", 5),
    dir("/w/zeta", [file("/w/zeta/x.md", 9)]),
    file("/w/B2.md", 1),
    file("/w/a.md"),
    dir("/w/Alpha", []),
  ];

  it.each([
    ["name-asc", ["Alpha", "zeta", "a.md", "B2.md", "b10.md"]],
    ["name-desc", ["zeta", "Alpha", "b10.md", "B2.md", "a.md"]],
    ["modified-desc", ["zeta", "Alpha", "b10.md", "B2.md", "a.md"]],
    ["modified-asc", ["zeta", "Alpha", "B2.md", "b10.md", "a.md"]],
  ] as const)("%s", (order, expected) => {
    expect(names(sortEntries(tree, order))).toEqual(expected);
  });

  it("uses held times over fresh ones and keeps the list when nothing moved", () => {
    const held = new Map([["/w/B2.md", 10]]);
    expect(names(sortEntries(tree, "modified-desc", held)).slice(2)).toEqual(["B2.md", "b10.md", "a.md"]);
    const sorted = sortEntries(tree, "name-asc");
    expect(sortEntries(sorted, "name-asc")).toBe(sorted);
  });
});

describe("names", () => {
  it.each([
    [["untitled.md", "Untitled 2.md"], "Untitled 3.md"],
    [["notes.md"], "Untitled.md"],
    [["UNTITLED.MD"], "Untitled 2.md"],
  ])("new file beside %j is %s", (existing, name) => expect(nextUntitledName(existing)).toBe(name));

  it("new folder numbering", () => expect(nextFolderName(["new folder", "New Folder 2"])).toBe("New Folder 3"));

  it.each([
    ["Notes.MD", ".md", "Draft.md", "Notes.md"],
    ["  Notes  ", ".md", "Draft.md", "Notes.md"],
    ["   ", ".md", "Draft.md", null],
    ["Draft", ".md", "Draft.md", null],
    ["Notes .md", ".md", "Draft.md", "Notes.md"],
    ["Reports", "", "Old", "Reports"],
  ])("rename %j with %j from %s -> %s", (typed, ext, current, out) =>
    expect(renameTarget(typed, ext, current)).toBe(out),
  );

  it.each(["a/b", ".", "..", "a\0b", "a\\b"])("refuses the name %j", (name) =>
    expect(invalidNameReason(name)).not.toBeNull(),
  );
});

describe("drag and drop", () => {
  it.each([
    { paths: ["/w/a"], target: "/w/a/sub", label: "a  Release to cancel" },
    { paths: ["/w/a"], target: "/w/a", label: "a  Release to cancel" },
    { paths: ["/w/n.md"], target: "/w", label: "n.md  Already in “Notes”" },
    { paths: ["/w/n.md", "/w/m.md"], target: "/w/a", label: "2 items  Move into “a”" },
    { paths: ["/w/n.md"], target: null, label: "n.md  Release to cancel" },
  ])("$paths onto $target", ({ paths, target, label }) => {
    expect(dragLabel(paths, target, "/w", "Notes")).toBe(label);
  });

  it("auto-scrolls faster near the edge", () => {
    expect([0, 28, 55].map(autoScrollStep)).toEqual([16, 4, 1]);
  });
});

describe("file operations", () => {
  beforeEach(() => {
    queryClient.clear();
    useWorkspaceStore.getState().loadSession([], -1);
    useBannerStore.setState({ banner: null });
  });

  it("refuses a rename onto an existing name and leaves both files", async () => {
    const host = installFakeHost();
    const disk = installMemoryFs(host, { "/w/a.md": "A", "/w/b.md": "B" }, ["/w"]);
    expect(await renameEntry("/w/a.md", "b.md")).toBe(false);
    expect(disk.files.get("/w/a.md")).toBe("A");
    expect(disk.files.get("/w/b.md")).toBe("B");
    expect(useBannerStore.getState().banner).toMatchObject({
      tone: "error",
      secondary: "“b.md” already exists in this folder.",
    });
  });

  it("a rename of an open file flushes its save to the old path, then moves tab and cache", async () => {
    const host = installFakeHost();
    const disk = installMemoryFs(host, { "/w/a.md": "old" }, ["/w"]);
    const order: string[] = [];
    vi.mocked(fileMoves.flushPendingSave).mockImplementation(async (p) => {
      order.push(`flush ${p}`);
      disk.files.set(p, "last edit");
    });
    vi.mocked(fileMoves.carryPendingEdits).mockImplementation(async (from, to) => {
      order.push(`carry ${from}->${to}`);
    });
    vi.mocked(fileMoves.renameBaseline).mockImplementation((from, to) => order.push(`baseline ${from}->${to}`));
    useWorkspaceStore.getState().openFile("/w/a.md", "/w");
    queryClient.setQueryData(queryKeys.file("/w/a.md"), "last edit");
    expect(await renameEntry("/w/a.md", "c.md")).toBe(true);
    expect(disk.files.get("/w/c.md")).toBe("last edit");
    expect(disk.files.has("/w/a.md")).toBe(false);
    expect(order.slice(0, 3)).toEqual(["flush /w/a.md", "carry /w/a.md->/w/c.md", "baseline /w/a.md->/w/c.md"]);
    expect(useWorkspaceStore.getState().openTabs[0]!.filePath).toBe("/w/c.md");
    expect(queryClient.getQueryData(queryKeys.file("/w/c.md"))).toBe("last edit");
    expect(queryClient.getQueryData(queryKeys.file("/w/a.md"))).toBeUndefined();
  });

  it("creates a new file exclusively, past a file the stale tree did not show", async () => {
    const host = installFakeHost();
    const disk = installMemoryFs(host, { "/w/Untitled.md": "keep me" }, ["/w"]);
    host.handle("plugin:fs|read_dir", () => {
      throw "unreadable";
    });
    queryClient.setQueryData(queryKeys.directory("/w"), []);
    const path = await createUntitledFile("/w", "/w");
    expect(path).toBe("/w/Untitled 2.md");
    expect(disk.files.get("/w/Untitled.md")).toBe("keep me");
    expect(useWorkspaceStore.getState().renamingPath).toBe("/w/Untitled 2.md");
  });

  it("a drag-move skips self, same parent and descendants", async () => {
    const host = installFakeHost();
    const disk = installMemoryFs(host, { "/w/n.md": "n", "/w/a/x.md": "x" }, ["/w", "/w/a", "/w/b"]);
    await moveEntries(["/w/a"], "/w/a");
    await moveEntries(["/w/n.md"], "/w");
    await moveEntries(["/w/n.md"], "/w/b");
    expect([...disk.files.keys()].sort()).toEqual(["/w/a/x.md", "/w/b/n.md"]);
  });

  it("a drag-move onto a folder holding the same name is refused", async () => {
    const host = installFakeHost();
    const disk = installMemoryFs(host, { "/w/n.md": "mine", "/w/b/n.md": "theirs" }, ["/w", "/w/b"]);
    await moveEntries(["/w/n.md"], "/w/b");
    expect(disk.files.get("/w/n.md")).toBe("mine");
    expect(disk.files.get("/w/b/n.md")).toBe("theirs");
    expect(useBannerStore.getState().banner).toMatchObject({ primary: "Couldn't move" });
  });
});

describe("trash batches", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("a second deletion commits the first at once; Undo restores only the second", async () => {
    const host = installFakeHost();
    useWorkspaceStore.getState().loadSession(
      ["/w/a.md", "/w/b.md", "/w/c.md"].map((filePath) => ({ filePath, workspacePath: "/w", scrollPosition: 0 })),
      2,
    );
    queueTrash(["/w/a.md"]);
    expect(useWorkspaceStore.getState().openTabs.map((t) => t.filePath)).toEqual(["/w/b.md", "/w/c.md"]);
    expect(useWorkspaceStore.getState().closedTabs).toEqual([]);
    await vi.advanceTimersByTimeAsync(1000);
    queueTrash(["/w/b.md"]);
    await vi.advanceTimersByTimeAsync(0);
    expect(host.callsOf("move_to_trash")).toEqual([{ path: "/w/a.md" }]);
    undoTrash();
    await vi.advanceTimersByTimeAsync(6000);
    expect(host.callsOf("move_to_trash")).toEqual([{ path: "/w/a.md" }]);
    expect(useWorkspaceStore.getState().pendingTrash).toEqual([]);
  });

  it("commits after 3 s, or 5 s for five items", async () => {
    const host = installFakeHost();
    queueTrash(["/w/1", "/w/2", "/w/3", "/w/4", "/w/5"]);
    await vi.advanceTimersByTimeAsync(3500);
    expect(host.callsOf("move_to_trash")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1500);
    expect(host.callsOf("move_to_trash")).toHaveLength(5);
  });
});
