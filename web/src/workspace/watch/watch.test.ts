import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { installMemoryFs } from "../../test/memoryFs";
import { queryClient, queryKeys } from "../../stores/queryClient";
import { useWorkspaceStore } from "../../stores/workspace";
import { setWorkspaceIndexClient } from "../indexClient";
import type { WatchEvent } from "../../host/fs";
import { dispatchBatch } from "./dispatch";
import {
  autoSaver,
  clearBaseline,
  getBaseline,
  registerBaseline,
  setCachedContent,
  setFileBackends,
  useExternalChangeStore,
  useSaveStatusStore,
} from "../../documents";
import { workspaceIgnorePath } from "./ignore";
import { focusRefreshDue, treeOlderThanWatch } from "./refresh";
import { createFileWatcher, setWatchStarter, type WatcherBatch } from "./watcher";
import type { TreeEntry } from "../../stores/workspaceTree";

function fakeStarter() {
  const feeds: ((e: WatchEvent) => void)[] = [];
  let failures = 0;
  const starter = {
    failNext: (n: number) => (failures = n),
    starts: 0,
    emit: (e: WatchEvent) => feeds.forEach((f) => f(e)),
  };
  setWatchStarter(async (_path, _recursive, onEvent) => {
    starter.starts++;
    if (failures > 0) {
      failures--;
      throw "inotify watch limit reached";
    }
    feeds.push(onEvent);
    return () => {};
  });
  return starter;
}

describe("file watcher", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    installFakeHost();
  });
  afterEach(() => vi.useRealTimers());

  it("coalesces within 500 ms; a path once structural stays structural", async () => {
    const feed = fakeStarter();
    const w = createFileWatcher("/w", {});
    await vi.advanceTimersByTimeAsync(0);
    const batches: WatcherBatch[] = [];
    w.subscribe((b) => batches.push(b));
    feed.emit({ type: "create", paths: ["/w/a.md"] });
    feed.emit({ type: "modify-data", paths: ["/w/a.md", "/w/b.md"] });
    feed.emit({ type: "access", paths: ["/w/c.md"] });
    await vi.advanceTimersByTimeAsync(499);
    expect(batches).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(batches).toEqual([
      {
        type: "modify",
        paths: ["/w/a.md", "/w/b.md"],
        timestamp: expect.any(Number),
        structural: true,
        pathKinds: { "/w/a.md": "structural", "/w/b.md": "content" },
      },
    ]);
    w.destroy();
  });

  it("emits a continuous stream about every 2 s", async () => {
    const feed = fakeStarter();
    const w = createFileWatcher("/w", {});
    await vi.advanceTimersByTimeAsync(0);
    const times: number[] = [];
    const start = Date.now();
    w.subscribe(() => times.push(Date.now() - start));
    for (let t = 0; t < 5000; t += 100) {
      feed.emit({ type: "modify-data", paths: [`/w/${t}.md`] });
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(times.length).toBeGreaterThanOrEqual(2);
    expect(times[0]).toBeGreaterThanOrEqual(2000);
    expect(times[0]).toBeLessThan(2200);
    w.destroy();
  });

  it("ignores dot folders, node_modules and tool dirs under the root", async () => {
    const feed = fakeStarter();
    const w = createFileWatcher("/w", { ignorePath: workspaceIgnorePath("/w", () => ["/w/venv"]) });
    await vi.advanceTimersByTimeAsync(0);
    const batches: WatcherBatch[] = [];
    w.subscribe((b) => batches.push(b));
    feed.emit({ type: "modify-data", paths: ["/w/.git/index", "/w/app/node_modules/x.js", "/w/venv/lib/a.py"] });
    await vi.advanceTimersByTimeAsync(3000);
    expect(batches).toEqual([]);
    feed.emit({ type: "create", paths: ["/w/notes/n.md"] });
    await vi.advanceTimersByTimeAsync(600);
    expect(batches.map((b) => b.paths)).toEqual([["/w/notes/n.md"]]);
    w.destroy();
  });

  it("retries after 1, 4 and 15 s, then reports failed; restart tries again", async () => {
    const feed = fakeStarter();
    feed.failNext(4);
    const status: string[] = [];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const w = createFileWatcher("/w", { onStatus: (s) => status.push(s) });
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(4000);
    expect(status).toEqual([]);
    await vi.advanceTimersByTimeAsync(15000);
    expect(feed.starts).toBe(4);
    expect(status).toEqual(["failed"]);
    w.restart();
    await vi.advanceTimersByTimeAsync(0);
    expect(status).toEqual(["failed", "watching"]);
    warn.mockRestore();
    w.destroy();
  });

  it.each([
    [null, 0, "watching", true],
    [0, 29_999, "watching", false],
    [0, 30_000, "watching", true],
    [0, 1, "failed", true],
    [null, 0, "starting", false],
  ] as const)("focusRefreshDue(%s, %s, %s) = %s", (last, now, health, due) => {
    expect(focusRefreshDue(last, now, health)).toBe(due);
  });

  it("tree older than the watch", () => {
    expect(treeOlderThanWatch(0, 10)).toBe(false);
    expect(treeOlderThanWatch(5, 10)).toBe(true);
    expect(treeOlderThanWatch(15, 10)).toBe(false);
  });
});

describe("batch dispatch", () => {
  const calls: string[] = [];
  beforeEach(() => {
    calls.length = 0;
    queryClient.clear();
    useWorkspaceStore.getState().loadSession([], -1);
    setWorkspaceIndexClient({
      ensureWorkspaceIndex: () => {},
      closeWorkspaceIndex: () => {},
      requestWorkspaceIndexReconcile: (ws) => calls.push(`reconcile ${ws}`),
      upsertWorkspaceIndexPath: (_ws, p) => calls.push(`upsert ${p}`),
    });
  });

  const tree: TreeEntry[] = [
    {
      name: "sub",
      path: "/w/sub",
      isDirectory: true,
      children: [{ name: "n.md", path: "/w/sub/n.md", isDirectory: false, mtimeMs: 1 }],
    },
    { name: "o.md", path: "/w/o.md", isDirectory: false, mtimeMs: 1 },
  ];

  it("a saved open note: no tree refetch, its time patched in place, upsert by path only", async () => {
    const host = installFakeHost();
    installMemoryFs(host, { "/w/sub/n.md": "same" });
    queryClient.setQueryData(queryKeys.directory("/w"), tree);
    queryClient.setQueryData(queryKeys.file("/w/sub/n.md"), "same");
    clearBaseline("/w/sub/n.md");
    await registerBaseline("/w/sub/n.md", "same");
    await dispatchBatch(
      {
        type: "modify",
        paths: ["/w/sub/n.md"],
        timestamp: 0,
        structural: false,
        pathKinds: { "/w/sub/n.md": "content" },
      },
      "/w",
      () => 500,
    );
    const next = queryClient.getQueryData<TreeEntry[]>(queryKeys.directory("/w"))!;
    expect(next[0]!.children![0]!.mtimeMs).toBe(500);
    expect(next[1]).toBe(tree[1]);
    expect(queryClient.getQueryState(queryKeys.directory("/w"))!.isInvalidated).toBe(false);
    expect(useExternalChangeStore.getState().hasChanges("/w/sub/n.md")).toBe(false);
    expect(calls).toEqual(["upsert /w/sub/n.md"]);
  });

  it("a created file: the tree is invalidated and a reconcile requested", async () => {
    installFakeHost();
    queryClient.setQueryData(queryKeys.directory("/w"), tree);
    await dispatchBatch(
      {
        type: "create",
        paths: ["/w/new.md"],
        timestamp: 0,
        structural: true,
        pathKinds: { "/w/new.md": "structural" },
      },
      "/w",
    );
    expect(queryClient.getQueryState(queryKeys.directory("/w"))!.isInvalidated).toBe(true);
    expect(calls).toEqual(["reconcile /w"]);
  });

  it("an open file outside the workspace is reloaded through its own watcher", async () => {
    const host = installFakeHost();
    installMemoryFs(host, { "/elsewhere/doc.md": "edited elsewhere" });
    useWorkspaceStore.getState().openFile("/elsewhere/doc.md", "");
    queryClient.setQueryData(queryKeys.file("/elsewhere/doc.md"), "before");
    await dispatchBatch(
      {
        type: "rename",
        paths: ["/elsewhere/./doc.md"],
        timestamp: 0,
        structural: true,
        pathKinds: { "/elsewhere/./doc.md": "structural" },
      },
      null,
    );
    expect(queryClient.getQueryData(queryKeys.file("/elsewhere/doc.md"))).toBe("edited elsewhere");
    expect(useExternalChangeStore.getState().peekExternal("/elsewhere/doc.md")?.content).toBe("edited elsewhere");
    expect(calls).toEqual([]);
  });
});

describe("content changes the tree does not know", () => {
  it("a file saved into place under a new name refreshes the tree once", async () => {
    installFakeHost();
    queryClient.clear();
    const calls: string[] = [];
    setWorkspaceIndexClient({
      ensureWorkspaceIndex: () => {},
      closeWorkspaceIndex: () => {},
      requestWorkspaceIndexReconcile: (ws) => calls.push(`reconcile ${ws}`),
      upsertWorkspaceIndexPath: (_ws, p) => calls.push(`upsert ${p}`),
    });
    queryClient.setQueryData(queryKeys.directory("/w"), [
      { name: "o.md", path: "/w/o.md", isDirectory: false, mtimeMs: 1 },
    ]);
    const kinds = { "/w/new.md": "content", "/w/new2.md": "content", "/w/o.md": "content" } as const;
    await dispatchBatch(
      { type: "modify", paths: Object.keys(kinds), timestamp: 0, structural: false, pathKinds: kinds },
      "/w",
    );
    expect(queryClient.getQueryState(queryKeys.directory("/w"))!.isInvalidated).toBe(true);
    expect(calls.filter((c) => c.startsWith("reconcile"))).toEqual(["reconcile /w"]);
  });
});

// A note of our own that we save while a watcher batch about it arrives.
const OWN_NOTE = "/w/note.md";

describe("a watcher batch during our own save", () => {
  it("waits for the save, so its new text is not taken for someone else's", async () => {
    queryClient.clear();
    clearBaseline(OWN_NOTE);
    useSaveStatusStore.setState({ failedFiles: {}, conflicts: {} });
    let disk = "base";
    let mtime = 1;
    let release!: () => void;
    const slow = new Promise<void>((r) => (release = r));
    setFileBackends({
      native: {
        readFileContent: async () => disk,
        getFileMtime: async () => mtime,
        pathExists: async () => true,
        // The file is replaced at once; the call returns (and the baseline
        // moves) only later.
        writeFileContent: async (_p, text) => {
          disk = text;
          mtime++;
          await slow;
        },
      },
    });
    installFakeHost();
    setCachedContent(OWN_NOTE, "base");
    await registerBaseline(OWN_NOTE, "base");
    setCachedContent(OWN_NOTE, "typed");
    autoSaver.save(OWN_NOTE, "typed");
    const saving = autoSaver.flush();
    await new Promise((r) => setTimeout(r, 0));
    setCachedContent(OWN_NOTE, "typed more");
    const batch = dispatchBatch(
      { type: "modify", paths: [OWN_NOTE], timestamp: 0, structural: false, pathKinds: { [OWN_NOTE]: "content" } },
      null,
    );
    await new Promise((r) => setTimeout(r, 30));
    release();
    await Promise.all([saving, batch]);
    setFileBackends({});
    expect(useSaveStatusStore.getState().conflicts).toEqual({});
    expect(getBaseline(OWN_NOTE)?.content).toBe("typed");
  });
});
