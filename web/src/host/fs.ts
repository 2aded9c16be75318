import { invoke, isDesktopHost, listen, type Unlisten } from "./native";

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface FileInfo {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtimeMs?: number | null;
}

// One raw event of a file watch.
export interface WatchEvent {
  type: "create" | "remove" | "modify-data" | "modify-rename" | "modify-other" | "access" | "other";
  paths: string[];
}

const fsCall = <T>(cmd: string, args: Record<string, unknown>) => invoke<T>(`plugin:fs|${cmd}`, args);

export const fs = {
  readTextFile: (path: string) => fsCall<string>("read_text_file", { path }),
  // The file's first `maxBytes` bytes, cut back to a whole character.
  readTextFileHead: (path: string, maxBytes: number) => fsCall<string>("read_text_file", { path, maxBytes }),
  writeTextFile: (path: string, contents: string) => fsCall<void>("write_text_file", { path, contents }),
  // Writes only while the file still holds the bytes whose SHA-256 is
  // `expectedHash`, checked under the note's lock; else rejects with a
  // HostError of kind "stale" whose `details.current` is the version on disk.
  replaceTextFile: (path: string, contents: string, expectedHash: string) =>
    fsCall<{ hash: string; mtime: number }>("write_text_file", { path, contents, expectedHash }),
  // Fails when the file exists, so a stale view never overwrites a file.
  createTextFile: (path: string, contents = "") => fsCall<void>("write_text_file", { path, contents, createNew: true }),
  // Never replaces an existing target.
  rename: (oldPath: string, newPath: string) => fsCall<void>("rename", { oldPath, newPath, noReplace: true }),
  mkdir: (path: string, recursive = false) => fsCall<void>("mkdir", { path, recursive }),
  exists: (path: string) => fsCall<boolean>("exists", { path }),
  stat: (path: string) => fsCall<FileInfo>("stat", { path }),
  readDir: (path: string) => fsCall<DirEntry[]>("read_dir", { path }),
  async watch(path: string, recursive: boolean, onEvent: (event: WatchEvent) => void): Promise<Unlisten> {
    if (!isDesktopHost()) return () => {};
    const id = await fsCall<number>("watch", { path, recursive });
    const unlisten = listen<WatchEvent>(`fs://watch/${id}`, onEvent);
    return () => {
      unlisten();
      // The host sits below the page's log helpers: the same line, written here.
      fsCall<void>("unwatch", { id }).catch((error: unknown) => console.warn("[lirn] unwatch failed:", error));
    };
  },
};
