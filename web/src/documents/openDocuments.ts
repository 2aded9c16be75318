// How paths become open tabs: checked, deduplicated, matched against the
// open tabs, opened in order, and the window moved to the route that shows them.
import { currentPathname, getRouteWorkspacePath, navigateTo } from "../shared/navigation";
import { fs } from "../host/fs";
import { hostOs } from "../host/native";
import { openDialog } from "../host/dialog";
import { enabledExtensions, isOpenable } from "../shared/fileKinds";
import { logWarn } from "../shared/log";
import { isAcceptablePath, normalizePath, toFrontEndPath, workspaceRootOf } from "../shared/paths";
import { showBanner } from "../stores/banner";
import { libraryPaths } from "../stores/library";
import { forgetRecentFile } from "../stores/recentFiles";
import { useWorkspaceStore } from "../stores/workspace";

export interface Navigation {
  to: "/workspace" | "/documents";
  workspace?: string;
}

export interface OpenResult {
  opened: string[];
  missing: string[];
  unavailable: string[];
  navigation: Navigation | null;
}

export interface OpenDependencies {
  pathExists(path: string): Promise<boolean>;
  openTabs(): { filePath: string; workspacePath: string }[];
  workspacePaths(): string[];
  openFile(path: string, workspace: string): void;
  forgetRecentFile(path: string): void;
  showBanner(primary: string, secondary: string): void;
  pathname(): string;
  shownWorkspace(): string;
  navigate(navigation: Navigation): void;
}

const defaultOpenDependencies = (): OpenDependencies => ({
  pathExists: (path) => fs.exists(path),
  openTabs: () => useWorkspaceStore.getState().openTabs,
  workspacePaths: libraryPaths,
  openFile: (path, workspace) => useWorkspaceStore.getState().openFile(path, workspace),
  forgetRecentFile,
  showBanner: (primary, secondary) => void showBanner(primary, secondary, { tone: "error" }),
  pathname: currentPathname,
  shownWorkspace: getRouteWorkspacePath,
  navigate: (n) =>
    n.to === "/workspace" ? navigateTo("/workspace", { path: n.workspace ?? "" }) : navigateTo("/documents"),
});

// Paths of this system compare as its file system does: case matters on
// Linux, so only a system that folds case matches other spellings.
function sameDocument(a: string, b: string): boolean {
  const na = normalizePath(a);
  const nb = normalizePath(b);
  if (na === nb) return true;
  const os = hostOs();
  return (os === "windows" || os === "mac") && na.toLowerCase() === nb.toLowerCase();
}

export async function openDocumentsWithDependencies(
  paths: readonly string[],
  deps: OpenDependencies,
): Promise<OpenResult> {
  const candidates: string[] = [];
  for (const path of paths) {
    if (typeof path !== "string" || !isAcceptablePath(path) || !isOpenable(path)) continue;
    if (candidates.some((c) => sameDocument(c, path))) continue;
    candidates.push(path);
  }
  const result: OpenResult = { opened: [], missing: [], unavailable: [], navigation: null };
  const toOpen: { path: string; workspace: string }[] = [];
  for (const path of candidates) {
    let exists: boolean;
    try {
      exists = await deps.pathExists(path);
    } catch (error) {
      logWarn("document unavailable", path, error);
      deps.showBanner("File unavailable", path);
      result.unavailable.push(path);
      continue;
    }
    if (!exists) {
      deps.forgetRecentFile(path);
      deps.showBanner("File not found", path);
      result.missing.push(path);
      continue;
    }
    const tab = deps.openTabs().find((t) => sameDocument(t.filePath, path));
    if (tab) toOpen.push({ path: tab.filePath, workspace: tab.workspacePath });
    else toOpen.push({ path, workspace: workspaceRootOf(path, null, deps.workspacePaths()) });
  }
  for (const { path, workspace } of toOpen) {
    deps.openFile(path, workspace);
    result.opened.push(path);
  }
  const last = toOpen[toOpen.length - 1];
  if (last) {
    const route = deps.pathname();
    if (last.workspace) {
      if (!(route.startsWith("/workspace") && deps.shownWorkspace() === last.workspace))
        result.navigation = { to: "/workspace", workspace: last.workspace };
    } else if (!(route.startsWith("/documents") || route.startsWith("/workspace"))) {
      result.navigation = { to: "/documents" };
    }
    if (result.navigation) deps.navigate(result.navigation);
  }
  return result;
}

export function openDocuments(paths: readonly string[]): Promise<OpenResult> {
  return openDocumentsWithDependencies(
    paths.map((p) => (typeof p === "string" ? toFrontEndPath(p) : p)),
    defaultOpenDependencies(),
  );
}

export const openDocument = (path: string): Promise<OpenResult> => openDocuments([path]);

export async function openDocumentsFromFileDialog(): Promise<OpenResult | null> {
  let picked: string | string[] | null;
  try {
    picked = await openDialog({
      multiple: true,
      directory: false,
      filters: [{ name: "Markdown and text", extensions: enabledExtensions() }],
    });
  } catch (error) {
    logWarn("open documents dialog unavailable", error);
    return null;
  }
  if (picked === null) return null;
  return openDocuments(Array.isArray(picked) ? picked : [picked]);
}
