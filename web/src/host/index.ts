export * from "./native";
export { currentWindow } from "./window";
export { fs, type DirEntry, type FileInfo, type WatchEvent } from "./fs";
export { openDialog } from "./dialog";
export { opener } from "./opener";
export { appInfo, processHost, Update, updater, type DownloadEvent, type UpdateMetadata } from "./updater";
export { getVersion } from "./app";
