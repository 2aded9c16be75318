// The tree's context menu: new entries in the folder clicked, and the
// clicked entry's own commands; a multiple selection only goes to the Trash.
import { parentPath } from "../../shared/paths";
import { warnOnFailure } from "../../shared/log";
import { useWorkspaceStore } from "../../stores/workspace";
import type { TreeEntry } from "../../stores/workspaceTree";
import type { MenuItem } from "./ContextMenu";
import { createFolder, createUntitledFile, revealInFileManager } from "./operations";
import { queueTrash } from "./trash";

// `entry`: the row clicked, null for the tree's empty space.
export function treeMenuItems(entry: TreeEntry | null, workspace: string): MenuItem[] {
  const s = useWorkspaceStore.getState();
  if (entry && s.selectedPaths.size > 1 && s.selectedPaths.has(entry.path)) {
    return [{ label: "Move to Trash", run: () => queueTrash([...s.selectedPaths]) }];
  }
  const folder = entry ? (entry.isDirectory ? entry.path : parentPath(entry.path)) : workspace;
  const items: MenuItem[] = [
    { label: "New File", run: () => void createUntitledFile(workspace, folder) },
    { label: "New Folder", run: () => void createFolder(workspace, folder) },
  ];
  if (entry) {
    items.push(
      { divider: true },
      { label: "Rename", run: () => s.startRename(entry.path) },
      { label: "Move to Trash", run: () => queueTrash([entry.path]) },
      { divider: true },
      { label: "Show in File Manager", run: () => void revealInFileManager(entry.path) },
      {
        label: "Copy Path",
        run: () => void navigator.clipboard?.writeText(entry.path).catch(warnOnFailure("copy path")),
      },
    );
  }
  return items;
}
