import { QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { queryClient } from "../../stores/queryClient";
import { useWorkspaceStore } from "../../stores/workspace";
import { FileTree } from "./FileTree";
import { folderMotion, rowWindow } from "./rowWindow";
import type { VisibleRow } from "./treeModel";

const file = (dir: string, i: number) => ({
  name: `note ${i}.md`,
  path: `${dir}/note ${i}.md`,
  isDirectory: false,
  mtimeMs: 1,
});
// A folder of 350 notes (fewer than the 400 rows from which the tree used
// to draw only what is in view) and a second, small one.
const big = {
  name: "big",
  path: "/w/big",
  isDirectory: true,
  children: Array.from({ length: 350 }, (_, i) => file("/w/big", i)),
};
const small = { name: "small", path: "/w/small", isDirectory: true, children: [file("/w/small", 1)] };
const tree = { entries: [big, small, file("/w", 0)], toolDirs: [] };

const rowsIn = (c: HTMLElement) => c.querySelectorAll(".lirn-tree-row");
const row = (c: HTMLElement, path: string) => c.querySelector<HTMLElement>(`.lirn-tree-row[data-path="${path}"]`);

async function renderTree() {
  const host = installFakeHost();
  host.handle("read_workspace_tree", () => tree);
  const view = render(
    <QueryClientProvider client={queryClient}>
      <div className="lirn-sidebar">
        <FileTree workspace="/w" workspaceName="w" searchQuery="" sidebarBusy={() => false} />
      </div>
    </QueryClientProvider>,
  );
  await screen.findByText("big");
  return view.container;
}

describe("tree rows of a large folder", () => {
  beforeEach(() => {
    queryClient.clear();
    useWorkspaceStore.getState().resetForNewWorkspace();
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  it("draws only the rows in view once a folder of any size is open", async () => {
    const c = await renderTree();
    fireEvent.click(row(c, "/w/big")!);
    expect(row(c, "/w/big")!.getAttribute("aria-expanded")).toBe("true");
    expect(row(c, "/w/big/note 0.md")).not.toBeNull();
    expect(rowsIn(c).length).toBeLessThan(100);
    expect(row(c, "/w/big/note 349.md")).toBeNull();
  });

  it("keeps the focused row drawn out of view, and Down and Up walk every row", async () => {
    const c = await renderTree();
    act(() => useWorkspaceStore.getState().expandAncestors(["/w/big"]));
    const first = row(c, "/w/big/note 0.md")!;
    act(() => first.focus());
    expect(useWorkspaceStore.getState().sidebarFocusedPath).toBe("/w/big/note 0.md");
    // Scrolled far away, the focused row is still drawn and focused.
    const box = c.querySelector<HTMLElement>(".lirn-tree")!;
    box.scrollTop = 280 * 28;
    fireEvent.scroll(box);
    expect(row(c, "/w/big/note 300.md")).not.toBeNull();
    expect(document.activeElement).toBe(row(c, "/w/big/note 0.md"));
    // Down from the last row drawn near the top goes on past it.
    box.scrollTop = 0;
    fireEvent.scroll(box);
    const drawn = [...rowsIn(c)].map((r) => r.getAttribute("data-path"));
    const lastDrawn = drawn[drawn.length - 1]!;
    act(() => row(c, lastDrawn)!.focus());
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
      await new Promise((r) => requestAnimationFrame(r));
    });
    const next = `/w/big/note ${Number(/note (\d+)/.exec(lastDrawn)![1]) + 1}.md`;
    expect(useWorkspaceStore.getState().sidebarFocusedPath).toBe(next);
    expect(document.activeElement).toBe(row(c, next));
    act(() => {
      fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    });
    expect(document.activeElement).toBe(row(c, lastDrawn));
  });

  it("closes a folder by Enter, keeping the focus on it", async () => {
    const c = await renderTree();
    act(() => useWorkspaceStore.getState().expandAncestors(["/w/big"]));
    const folder = row(c, "/w/big")!;
    act(() => folder.focus());
    act(() => {
      fireEvent.keyDown(folder, { key: "Enter" });
    });
    expect(useWorkspaceStore.getState().expandedFolders.has("/w/big")).toBe(false);
    expect(document.activeElement?.getAttribute("data-path")).toBe("/w/big");
    expect(row(c, "/w/small")).not.toBeNull();
  });
});

const r = (path: string, depth: number): VisibleRow => ({
  entry: { name: path, path, isDirectory: false },
  depth,
});

describe("folder motion", () => {
  const closed = [r("/w/a", 0), r("/w/b", 0)];
  const open = [r("/w/a", 0), r("/w/a/1", 1), r("/w/a/2", 1), r("/w/b", 0)];
  it.each([
    ["opening", closed, new Set<string>(), open, new Set(["/w/a"]), { folder: 0, opening: true, count: 2 }],
    ["closing", open, new Set(["/w/a"]), closed, new Set<string>(), { folder: 0, opening: false, count: 2 }],
    ["two folders at once", closed, new Set<string>(), open, new Set(["/w/a", "/w/b"]), null],
    ["rows changed besides", closed, new Set<string>(), [...open, r("/w/c", 0)], new Set(["/w/a"]), null],
  ])("%s", (_, before, expandedBefore, rows, expanded, want) => {
    const m = folderMotion(before, expandedBefore, rows, expanded);
    expect(m && { folder: m.folder, opening: m.opening, count: m.block.length }).toEqual(want);
  });

  it("draws the rows that an opening brings into view, and the pinned ones", () => {
    const rows = [
      r("/w/a", 0),
      ...Array.from({ length: 1000 }, (_, i) => r(`/w/a/${i}`, 1)),
      ...Array.from({ length: 50 }, (_, i) => r(`/w/z${i}`, 0)),
    ];
    const motion = { folder: 0, opening: true, block: rows.slice(1, 1001) };
    const drawn = rowWindow(rows.length, { top: 0, height: 280 }, motion, [1040]);
    expect(drawn.rows).toEqual([0]);
    expect(drawn.block[0]).toBe(0);
    expect(drawn.block.length).toBeLessThan(40);
    // The first rows after the folder's own, which slide down past them.
    expect(drawn.after[0]).toBe(1001);
    expect(drawn.after).toContain(1040);
    expect(drawn.after.length).toBeLessThan(60);
  });
});
