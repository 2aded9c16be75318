import { workspaceRootOf } from "../shared/paths";
import { isPlainObject } from "../shared/storage";

export interface TabRecord {
  filePath: string;
  workspacePath: string;
  scrollPosition: number;
  cursorPosition?: number;
  progressPercent?: number;
}

function sanitiseTab(raw: unknown, hint: string, libraryPaths: readonly string[]): TabRecord | null {
  if (!isPlainObject(raw) || typeof raw.filePath !== "string" || raw.filePath === "") return null;
  const storedWs = typeof raw.workspacePath === "string" && raw.workspacePath !== "" ? raw.workspacePath : hint;
  const tab: TabRecord = {
    filePath: raw.filePath,
    workspacePath: workspaceRootOf(raw.filePath, storedWs, libraryPaths),
    scrollPosition:
      typeof raw.scrollPosition === "number" && Number.isFinite(raw.scrollPosition)
        ? Math.max(0, raw.scrollPosition)
        : 0,
  };
  if (typeof raw.cursorPosition === "number" && Number.isFinite(raw.cursorPosition))
    tab.cursorPosition = Math.max(0, raw.cursorPosition);
  if (typeof raw.progressPercent === "number" && Number.isFinite(raw.progressPercent))
    tab.progressPercent = Math.min(100, Math.max(0, raw.progressPercent));
  return tab;
}

export function sanitiseTabs(raw: unknown, hint: string, libraryPaths: readonly string[]): TabRecord[] {
  if (!Array.isArray(raw)) return [];
  return raw.map((t) => sanitiseTab(t, hint, libraryPaths)).filter((t): t is TabRecord => t !== null);
}

export function clampActiveIndex(index: unknown, count: number): number {
  if (count <= 0) return -1;
  if (typeof index !== "number" || !Number.isFinite(index) || index < 0) return 0;
  return Math.min(Math.floor(index), count - 1);
}
