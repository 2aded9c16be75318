export * from "./native";
export { currentWindow } from "./window";
export { processHost, Update, updater, type DownloadEvent } from "./updater";
