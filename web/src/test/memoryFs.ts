// An in-memory file system behind the fake host's fs plugin commands, with
// the native side's no-replace, create-new and expected-hash rules, and its
// errors: {kind, message}.
import { sha256HexSync } from "../documents/digest";
import type { FakeHost } from "./fakeHost";

const fail = (kind: string, message: string) => ({ kind, message });

export function installMemoryFs(host: FakeHost, files: Record<string, string> = {}, dirs: string[] = []) {
  const fileMap = new Map(Object.entries(files));
  const dirSet = new Set(dirs);
  // Modification times: a clock that ticks on every write.
  let clock = 1_000;
  const mtimes = new Map<string, number>([...fileMap.keys()].map((p) => [p, clock]));
  const writes: { path: string; contents: string }[] = [];
  const writeFailures: unknown[] = [];
  const beforeWrites: (() => void)[] = [];
  const parentOf = (p: string) => p.slice(0, p.lastIndexOf("/")) || "/";
  const exists = (p: string) => fileMap.has(p) || dirSet.has(p);
  host.handle("plugin:fs|exists", ({ path }) => exists(path as string));
  host.handle("plugin:fs|read_text_file", ({ path }) => {
    if (!fileMap.has(path as string)) throw fail("not-found", `No such file: ${path}`);
    return fileMap.get(path as string);
  });
  host.handle("plugin:fs|write_text_file", ({ path, contents, createNew, expectedHash }) => {
    const p = path as string;
    if (createNew && exists(p)) throw fail("exists", `File exists: ${p}`);
    const failure = writeFailures.shift();
    if (failure !== undefined) throw failure;
    beforeWrites.shift()?.();
    if (typeof expectedHash === "string") {
      if (!fileMap.has(p)) throw fail("not-found", `No such file: ${p}`);
      const current = fileMap.get(p)!;
      const hash = sha256HexSync(current);
      if (hash !== expectedHash)
        throw {
          ...fail("stale", `${p} changed since it was read`),
          current: { content: current, hash, mtime: mtimes.get(p) },
        };
    }
    fileMap.set(p, contents as string);
    mtimes.set(p, ++clock);
    writes.push({ path: p, contents: contents as string });
    return typeof expectedHash === "string" ? { hash: sha256HexSync(contents as string), mtime: clock } : null;
  });
  host.handle("plugin:fs|mkdir", ({ path }) => {
    if (exists(path as string)) throw fail("exists", `File exists: ${path}`);
    dirSet.add(path as string);
    return null;
  });
  host.handle("plugin:fs|rename", ({ oldPath, newPath, noReplace }) => {
    const from = oldPath as string;
    const to = newPath as string;
    if (noReplace && exists(to)) throw fail("exists", `File exists: ${to}`);
    if (fileMap.has(from)) {
      fileMap.set(to, fileMap.get(from)!);
      fileMap.delete(from);
    } else if (dirSet.has(from)) {
      for (const [p, v] of [...fileMap])
        if (p.startsWith(from + "/")) {
          fileMap.delete(p);
          fileMap.set(to + p.slice(from.length), v);
        }
      dirSet.delete(from);
      dirSet.add(to);
    } else throw fail("not-found", `No such file: ${from}`);
    return null;
  });
  host.handle("plugin:fs|stat", ({ path }) => {
    const p = path as string;
    if (fileMap.has(p))
      return {
        isFile: true,
        isDirectory: false,
        isSymlink: false,
        size: fileMap.get(p)!.length,
        mtimeMs: mtimes.get(p) ?? clock,
      };
    if (dirSet.has(p)) return { isFile: false, isDirectory: true, isSymlink: false, size: 0, mtimeMs: clock };
    throw fail("not-found", `failed to stat ${p}: No such file or directory`);
  });
  host.handle("plugin:fs|remove", ({ path }) => {
    if (!fileMap.delete(path as string) && !dirSet.delete(path as string))
      throw fail("not-found", `No such file: ${path}`);
    return null;
  });
  host.handle("plugin:fs|read_dir", ({ path }) => {
    const names = new Map<string, boolean>();
    for (const p of fileMap.keys()) if (parentOf(p) === path) names.set(p.slice(p.lastIndexOf("/") + 1), false);
    for (const d of dirSet) if (parentOf(d) === path) names.set(d.slice(d.lastIndexOf("/") + 1), true);
    return [...names].map(([name, isDirectory]) => ({ name, isDirectory, isFile: !isDirectory, isSymlink: false }));
  });
  return {
    files: fileMap,
    dirs: dirSet,
    writes,
    // Another program changes the file: new text, new time.
    external(path: string, contents: string) {
      fileMap.set(path, contents);
      mtimes.set(path, ++clock);
    },
    remove(path: string) {
      fileMap.delete(path);
      mtimes.delete(path);
    },
    // A plain text fails as the native side's untyped errors do; give a kind
    // for a file-system failure.
    failNextWrite(message: string, kind?: string) {
      writeFailures.push(kind ? fail(kind, message) : message);
    },
    // Runs on the native side of the next write, after every check the page
    // made before sending it: another writer's change lands in between.
    beforeNextWrite(change: () => void) {
      beforeWrites.push(change);
    },
  };
}
