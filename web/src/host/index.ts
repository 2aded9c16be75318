export * from "./native";
export { currentWindow } from "./window";
export { fs, type DirEntry, type FileInfo, type WatchEvent } from "./fs";
export { openDialog } from "./dialog";
export { opener } from "./opener";
export { getVersion } from "./app";
