// An in-memory file system behind the fake host's fs plugin commands, with
// the native side's no-replace and create-new rules.
import type { FakeHost } from "./fakeHost";

export function installMemoryFs(host: FakeHost, files: Record<string, string> = {}, dirs: string[] = []) {
  const fileMap = new Map(Object.entries(files));
  const dirSet = new Set(dirs);
  const parentOf = (p: string) => p.slice(0, p.lastIndexOf("/")) || "/";
  const exists = (p: string) => fileMap.has(p) || dirSet.has(p);
  host.handle("plugin:fs|exists", ({ path }) => exists(path as string));
  host.handle("plugin:fs|read_text_file", ({ path }) => {
    if (!fileMap.has(path as string)) throw `No such file: ${path}`;
    return fileMap.get(path as string);
  });
  host.handle("plugin:fs|write_text_file", ({ path, contents, createNew }) => {
    if (createNew && exists(path as string)) throw `File exists: ${path}`;
    fileMap.set(path as string, contents as string);
    return null;
  });
  host.handle("plugin:fs|mkdir", ({ path }) => {
    if (exists(path as string)) throw `File exists: ${path}`;
    dirSet.add(path as string);
    return null;
  });
  host.handle("plugin:fs|rename", ({ oldPath, newPath, noReplace }) => {
    const from = oldPath as string;
    const to = newPath as string;
    if (noReplace && exists(to)) throw `File exists: ${to}`;
    if (fileMap.has(from)) {
      fileMap.set(to, fileMap.get(from)!);
      fileMap.delete(from);
    } else if (dirSet.has(from)) {
      for (const [p, v] of [...fileMap]) if (p.startsWith(from + "/")) {
        fileMap.delete(p);
        fileMap.set(to + p.slice(from.length), v);
      }
      dirSet.delete(from);
      dirSet.add(to);
    } else throw `No such file: ${from}`;
    return null;
  });
  host.handle("plugin:fs|read_dir", ({ path }) => {
    const names = new Map<string, boolean>();
    for (const p of fileMap.keys()) if (parentOf(p) === path) names.set(p.slice(p.lastIndexOf("/") + 1), false);
    for (const d of dirSet) if (parentOf(d) === path) names.set(d.slice(d.lastIndexOf("/") + 1), true);
    return [...names].map(([name, isDirectory]) => ({ name, isDirectory, isFile: !isDirectory, isSymlink: false }));
  });
  return { files: fileMap, dirs: dirSet };
}
