import fs from "node:fs";
import os from "node:os";
import nodePath from "node:path";
import { afterAll, beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../../test/fakeHost";
import { isOpenable } from "../../shared/fileKinds";
import { queryClient, queryKeys } from "../../stores/queryClient";
import { setWorkspaceIndexClient } from "../indexClient";
import { dispatchBatch } from "./dispatch";
import { workspaceIgnorePath } from "./ignore";
import { foldersToReread, MAX_SUBTREE_READS, refreshTreeFolders } from "./subtree";
import { readWorkspaceTree, toolDirsOf, type TreeEntry } from "../../stores/workspaceTree";

// The desktop walk's rules, run over real files.
const CACHE_SIGNATURE = "Signature: 8a477f597d28d172789f06886806bc55";
function isToolDir(dir: string): boolean {
  try {
    if (fs.lstatSync(nodePath.join(dir, "pyvenv.cfg")).isFile()) return true;
  } catch {
    /* not a venv */
  }
  try {
    return fs.readFileSync(nodePath.join(dir, "CACHEDIR.TAG"), "utf8").startsWith(CACHE_SIGNATURE);
  } catch {
    return false;
  }
}
function nativeWalk(root: string): { entries: TreeEntry[]; toolDirs: string[] } {
  if (!fs.existsSync(root) || !fs.statSync(root).isDirectory()) throw `Workspace root is not a directory: ${root}`;
  const toolDirs: string[] = [];
  const walk = (folder: string): TreeEntry[] => {
    const out: TreeEntry[] = [];
    for (const name of fs.readdirSync(folder)) {
      if (name.startsWith(".") || name === "node_modules") continue;
      const path = `${folder}/${name}`;
      const st = fs.lstatSync(path);
      if (st.isSymbolicLink()) continue;
      if (st.isDirectory()) {
        if (isToolDir(path)) toolDirs.push(path);
        else out.push({ name, path, isDirectory: true, children: walk(path) });
      } else if (st.isFile() && isOpenable(name))
        out.push({ name, path, isDirectory: false, mtimeMs: Math.floor(st.mtimeMs) });
    }
    return out;
  };
  return { entries: walk(root), toolDirs };
}

const temps: string[] = [];
afterAll(() => temps.forEach((t) => fs.rmSync(t, { recursive: true, force: true })));
function tempWorkspace(files: Record<string, string>): string {
  const root = fs.mkdtempSync(nodePath.join(os.tmpdir(), "lirn-subtree-"));
  temps.push(root);
  for (const [rel, text] of Object.entries(files)) {
    const p = nodePath.join(root, rel);
    fs.mkdirSync(nodePath.dirname(p), { recursive: true });
    if (rel.endsWith("/")) fs.mkdirSync(p, { recursive: true });
    else fs.writeFileSync(p, text);
  }
  return root;
}

let host: FakeHost;
const reads = () => host.callsOf("read_workspace_tree").map((a) => a.root as string);
const cached = (ws: string) => queryClient.getQueryData<TreeEntry[]>(queryKeys.directory(ws));
async function loadTree(ws: string): Promise<TreeEntry[]> {
  const tree = await readWorkspaceTree(ws);
  queryClient.setQueryData(queryKeys.directory(ws), tree);
  host.calls.length = 0;
  return cached(ws)!;
}

beforeEach(() => {
  queryClient.clear();
  host = installFakeHost();
  host.handle("read_workspace_tree", (args) => nativeWalk(args.root as string));
  setWorkspaceIndexClient({
    ensureWorkspaceIndex: () => {},
    closeWorkspaceIndex: () => {},
    requestWorkspaceIndexReconcile: () => {},
    upsertWorkspaceIndexPath: () => {},
  });
});

// Small seeded generator, so a failing case can be replayed.
function rng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function listed(tree: readonly TreeEntry[]): { files: string[]; dirs: string[] } {
  const files: string[] = [];
  const dirs: string[] = [];
  const visit = (l: readonly TreeEntry[]) =>
    l.forEach((e) => {
      if (e.isDirectory) {
        dirs.push(e.path);
        visit(e.children ?? []);
      } else files.push(e.path);
    });
  visit(tree);
  return { files, dirs };
}

// One random change on disk; answers the paths a recursive watch reports.
function randomChange(ws: string, tree: readonly TreeEntry[], next: () => number, n: number): string[] {
  const pick = <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)]!;
  const { files, dirs } = listed(tree);
  const folder = pick([ws, ...dirs]);
  const name =
    pick(["Note", "note", "b", "Zeta 10", "zeta 9", "Ärger"]) + n + pick([".md", ".md", ".csv", ".txt", ".png", ""]);
  switch (pick(["file", "file", "dir", "deep", "rm", "rmdir", "mv", "mvdir", "venv", "hidden"])) {
    case "file":
      fs.writeFileSync(`${folder}/${name}`, "x");
      return [`${folder}/${name}`];
    case "dir":
      fs.mkdirSync(`${folder}/${name}`);
      return [`${folder}/${name}`];
    case "deep": {
      // mkdir -p with a note at the bottom; a watch may miss the middle folder
      fs.mkdirSync(`${folder}/d${n}/e${n}`, { recursive: true });
      fs.writeFileSync(`${folder}/d${n}/e${n}/in.md`, "x");
      return next() < 0.5
        ? [`${folder}/d${n}`, `${folder}/d${n}/e${n}`, `${folder}/d${n}/e${n}/in.md`]
        : [`${folder}/d${n}`, `${folder}/d${n}/e${n}/in.md`];
    }
    case "rm": {
      if (files.length === 0) return [];
      const f = pick(files);
      if (!fs.existsSync(f)) return [];
      fs.rmSync(f);
      return [f];
    }
    case "rmdir": {
      if (dirs.length === 0) return [];
      const d = pick(dirs);
      if (!fs.existsSync(d)) return [];
      fs.rmSync(d, { recursive: true });
      return [d];
    }
    case "mv":
    case "mvdir": {
      const from = pick(files.concat(dirs));
      if (!from || !fs.existsSync(from) || pathInside(from, folder)) return [];
      const to = `${folder}/${name}`;
      if (fs.existsSync(to)) return [];
      fs.renameSync(from, to);
      return [from, to];
    }
    case "venv":
      if (folder === ws) return [];
      fs.writeFileSync(`${folder}/pyvenv.cfg`, "home = /usr");
      return [`${folder}/pyvenv.cfg`];
    default:
      fs.mkdirSync(`${folder}/.cache`, { recursive: true });
      fs.writeFileSync(`${folder}/.cache/x.md`, "x");
      return [`${folder}/.cache/x.md`];
  }
}
const pathInside = (outer: string, p: string) => p === outer || p.startsWith(outer + "/");

describe("re-reading only the folders a batch touched", () => {
  const outcomes = { spliced: 0, unchanged: 0, whole: 0 };
  afterAll(() => {
    // the table must mostly exercise the splice, not the fall-back
    expect(outcomes.spliced).toBeGreaterThan(outcomes.whole);
  });
  it.each(Array.from({ length: 60 }, (_, i) => i + 1))(
    "equals a whole read after random changes (seed %i)",
    async (seed) => {
      const ws = tempWorkspace({
        "a/b/c/n.md": "x",
        "a/b/m.md": "x",
        "a/x.csv": "x",
        "top.md": "x",
        "p/q/": "",
        "r/": "",
        "r/s.md": "x",
      });
      const next = rng(seed);
      for (let round = 0; round < 3; round++) {
        const before = await loadTree(ws);
        const ignore = workspaceIgnorePath(ws, () => toolDirsOf(ws));
        const paths: string[] = [];
        const changes = 1 + Math.floor(next() * 3);
        for (let i = 0; i < changes; i++) {
          for (const p of randomChange(ws, nativeWalk(ws).entries, next, seed * 10 + round * 3 + i)) {
            if (!ignore(p) && !paths.includes(p)) paths.push(p);
          }
        }
        const outcome = await refreshTreeFolders(ws, paths);
        outcomes[outcome]++;
        const roots = reads();
        if (outcome === "whole") {
          expect(queryClient.getQueryState(queryKeys.directory(ws))!.isInvalidated).toBe(true);
          continue;
        }
        const spliced = cached(ws)!;
        const splicedTools = [...toolDirsOf(ws)].sort();
        const whole = await readWorkspaceTree(ws);
        expect(spliced, `paths ${paths.join(", ")} → ${outcome}`).toEqual(whole);
        expect(splicedTools).toEqual([...toolDirsOf(ws)].sort());
        expect(roots).not.toContain(ws);
        if (outcome === "unchanged") expect(spliced).toBe(before);
      }
    },
  );

  it("a note made deep down reads only its folder and copies only the branch down to it", async () => {
    const ws = tempWorkspace({ "a/b/c/n.md": "x", "a/side/s.md": "x", "z/z.md": "x", "top.md": "x" });
    const before = await loadTree(ws);
    fs.writeFileSync(`${ws}/a/b/c/new.md`, "x");
    fs.mkdirSync(`${ws}/a/b/c/fresh/deeper`, { recursive: true });
    fs.writeFileSync(`${ws}/a/b/c/fresh/deeper/in.md`, "x");
    await dispatchBatch(
      {
        type: "create",
        paths: [`${ws}/a/b/c/new.md`, `${ws}/a/b/c/fresh`, `${ws}/a/b/c/fresh/deeper/in.md`],
        timestamp: 0,
        structural: true,
        pathKinds: {},
      },
      ws,
    );
    expect(reads()).toEqual([`${ws}/a/b/c`]);
    const after = cached(ws)!;
    expect(after).toEqual(await readWorkspaceTree(ws));
    const a = after[0]!;
    const z = after[1]!;
    const top = after[2]!;
    expect(z).toBe(before[1]);
    expect(top).toBe(before[2]);
    expect(a).not.toBe(before[0]);
    // a/b changed, a/side did not
    expect(a.children![1]).toBe(before[0]!.children![1]);
    expect(a.children![0]!.children![0]!.children!.map((e) => e.name)).toEqual(["fresh", "n.md", "new.md"]);
  });

  it("a batch that leaves the folders as they were keeps the cached tree object", async () => {
    const ws = tempWorkspace({ "a/b/n.md": "x", "top.md": "x" });
    const before = await loadTree(ws);
    fs.writeFileSync(`${ws}/a/b/tmp.md`, "x");
    fs.rmSync(`${ws}/a/b/tmp.md`);
    expect(await refreshTreeFolders(ws, [`${ws}/a/b/tmp.md`])).toBe("unchanged");
    expect(cached(ws)).toBe(before);
    expect(queryClient.getQueryState(queryKeys.directory(ws))!.isInvalidated).toBe(false);
  });

  it("a folder that becomes a virtual env is read through its parent and joins the tool folders", async () => {
    const ws = tempWorkspace({ "a/env/lib.md": "x", "a/n.md": "x" });
    await loadTree(ws);
    fs.writeFileSync(`${ws}/a/env/pyvenv.cfg`, "home = /usr");
    expect(await refreshTreeFolders(ws, [`${ws}/a/env/pyvenv.cfg`])).toBe("spliced");
    expect(reads()).toEqual([`${ws}/a`]);
    expect(cached(ws)).toEqual(await readWorkspaceTree(ws));
    expect(toolDirsOf(ws)).toEqual([`${ws}/a/env`]);
  });

  it.each([
    ["a change at the top level", (ws: string) => [`${ws}/new.md`]],
    ["the root itself", (ws: string) => [ws]],
    ["a path outside the workspace", () => ["/elsewhere/x.md"]],
    [
      "more folders than pays",
      (ws: string) => Array.from({ length: MAX_SUBTREE_READS + 1 }, (_, i) => `${ws}/f${i}/x.md`),
    ],
  ])("falls back to a whole read for %s", async (_label, paths) => {
    const files = Object.fromEntries(Array.from({ length: MAX_SUBTREE_READS + 1 }, (_, i) => [`f${i}/n.md`, "x"]));
    const ws = tempWorkspace(files);
    await loadTree(ws);
    expect(await refreshTreeFolders(ws, paths(ws))).toBe("whole");
    expect(queryClient.getQueryState(queryKeys.directory(ws))!.isInvalidated).toBe(true);
    expect(reads()).not.toContain(`${ws}/f0`);
  });

  it("falls back to a whole read when a folder read fails or no tree is cached", async () => {
    const ws = tempWorkspace({ "a/b/n.md": "x" });
    expect(await refreshTreeFolders(ws, [`${ws}/a/b/x.md`])).toBe("whole");
    await loadTree(ws);
    host.handle("read_workspace_tree", () => Promise.reject("read_workspace_tree task failed: cancelled"));
    expect(await refreshTreeFolders(ws, [`${ws}/a/b/x.md`])).toBe("whole");
    expect(queryClient.getQueryState(queryKeys.directory(ws))!.isInvalidated).toBe(true);
  });

  it("a slow folder read never lands after a newer one of the same folder", async () => {
    const ws = tempWorkspace({ "a/b/n.md": "x" });
    await loadTree(ws);
    let release: () => void = () => {};
    let first = true;
    host.handle("read_workspace_tree", (args) => {
      const answer = nativeWalk(args.root as string);
      if (!first) return answer;
      first = false;
      return new Promise((resolve) => (release = () => resolve(answer)));
    });
    fs.writeFileSync(`${ws}/a/b/one.md`, "x");
    const slow = refreshTreeFolders(ws, [`${ws}/a/b/one.md`]);
    await new Promise((r) => setTimeout(r, 0));
    fs.writeFileSync(`${ws}/a/b/two.md`, "x");
    const fast = refreshTreeFolders(ws, [`${ws}/a/b/two.md`]);
    release();
    expect(await Promise.all([slow, fast])).toEqual(["spliced", "spliced"]);
    expect(cached(ws)).toEqual(await readWorkspaceTree(ws));
  });

  it("a whole read under way is restarted rather than raced", async () => {
    const ws = tempWorkspace({ "a/b/n.md": "x" });
    await loadTree(ws);
    let release: () => void = () => {};
    const inFlight = queryClient.fetchQuery({
      queryKey: queryKeys.directory(ws),
      queryFn: () => new Promise<TreeEntry[]>((resolve) => (release = () => resolve([]))),
      staleTime: 0,
    });
    expect(await refreshTreeFolders(ws, [`${ws}/a/b/x.md`])).toBe("whole");
    expect(reads()).not.toContain(`${ws}/a/b`);
    release();
    expect(await inFlight).toEqual([]);
  });

  it("reduces the touched folders to the outermost ones the tree has", () => {
    const tree: TreeEntry[] = [
      {
        name: "a",
        path: "/w/a",
        isDirectory: true,
        children: [{ name: "b", path: "/w/a/b", isDirectory: true, children: [] }],
      },
      { name: "c", path: "/w/c", isDirectory: true, children: [] },
    ];
    expect(foldersToReread(["/w/a/b/x.md", "/w/a/y.md", "/w/c/new/deep/z.md"], "/w", tree)).toEqual(["/w/a", "/w/c"]);
    // a folder gone with its parent is read through the nearest one left
    expect(foldersToReread(["/w/a/b/gone/x.md"], "/w", tree)).toEqual(["/w/a/b"]);
    expect(foldersToReread(["/w/gone/x.md"], "/w", tree)).toBeNull();
    expect(foldersToReread(["/w/a/b"], "/w/", tree)).toEqual(["/w/a"]);
  });
});
