import { QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { queryClient } from "../../stores/queryClient";
import { useWorkspaceStore } from "../../stores/workspace";
import { FileTree } from "./FileTree";

const tree = {
  entries: [
    { name: "a.md", path: "/w/a.md", isDirectory: false, mtimeMs: 1 },
    { name: "b.md", path: "/w/b.md", isDirectory: false, mtimeMs: 2 },
  ],
  toolDirs: [],
};

function renderTree() {
  return render(
    <QueryClientProvider client={queryClient}>
      <div className="lirn-sidebar">
        <FileTree workspace="/w" workspaceName="w" searchQuery="" sidebarBusy={() => false} />
      </div>
    </QueryClientProvider>,
  );
}

describe("file tree states", () => {
  beforeEach(() => {
    queryClient.clear();
    useWorkspaceStore.getState().resetForNewWorkspace();
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  it("shows the read failure with Retry, and the tree after a retry", async () => {
    const host = installFakeHost();
    let fail = true;
    host.handle("read_workspace_tree", () => {
      if (fail) throw "nope";
      return tree;
    });
    host.handle("plugin:fs|read_dir", () => {
      throw "Permission denied";
    });
    renderTree();
    expect(screen.getByText("Loading...")).toBeTruthy();
    await screen.findByText("Couldn't read this folder");
    expect(screen.getByText("Permission denied")).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByText("Retry"));
    await screen.findByText("a");
  });

  it("shows the empty state, also when every entry waits for the Trash", async () => {
    const host = installFakeHost();
    host.handle("read_workspace_tree", () => tree);
    const { container } = renderTree();
    await screen.findByText("b");
    act(() => useWorkspaceStore.getState().setPendingTrash([{ path: "/w/a.md", name: "a.md" }]));
    expect(container.querySelector('[data-path="/w/a.md"]')).toBeNull();
    act(() => useWorkspaceStore.getState().setPendingTrash(tree.entries.map((e) => ({ path: e.path, name: e.name }))));
    expect(screen.getByText("No files yet")).toBeTruthy();
  });

  it("opens a file on click and selects with Ctrl", async () => {
    const host = installFakeHost();
    host.handle("read_workspace_tree", () => tree);
    const { container } = renderTree();
    await screen.findByText("a");
    fireEvent.click(container.querySelector('[data-path="/w/a.md"]')!);
    expect(useWorkspaceStore.getState().openTabs.map((t) => t.filePath)).toEqual(["/w/a.md"]);
    fireEvent.click(container.querySelector('[data-path="/w/b.md"]')!, { ctrlKey: true });
    expect([...useWorkspaceStore.getState().selectedPaths].sort()).toEqual(["/w/a.md", "/w/b.md"]);
    expect(useWorkspaceStore.getState().openTabs).toHaveLength(1);
  });
});
