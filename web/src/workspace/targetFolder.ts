import { parentPath } from "../shared/paths";
import { activeTab, useWorkspaceStore } from "../stores/workspace";
import { queryClient, queryKeys } from "../stores/queryClient";
import { findEntry, type TreeEntry } from "../stores/workspaceTree";

// The focused row's folder, else the active tab's folder, else the root.
export function targetFolder(workspace: string): string | null {
  if (!workspace) return null;
  const s = useWorkspaceStore.getState();
  const tree = queryClient.getQueryData<TreeEntry[]>(queryKeys.directory(workspace)) ?? [];
  if (s.sidebarFocusedPath) {
    const entry = findEntry(tree, s.sidebarFocusedPath);
    if (entry) return entry.isDirectory ? entry.path : parentPath(entry.path);
  }
  const tab = activeTab(s);
  if (tab && (tab.filePath === workspace || tab.filePath.startsWith(workspace + "/"))) return parentPath(tab.filePath);
  return workspace;
}
