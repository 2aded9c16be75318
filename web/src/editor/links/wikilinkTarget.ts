// Opening the note a wikilink names: the workspace's note of that name (any
// folder, any case), else a new note of that name beside the current one.
import { fs } from "../../host/fs";
import { joinPath, lastPathSegment, parentPath, relativeTo } from "../../shared/paths";
import { queryClient, queryKeys, refreshAllDirectories } from "../../stores/queryClient";
import { useWorkspaceStore } from "../../stores/workspace";
import { readWorkspaceTree, treeFilePaths, type TreeEntry } from "../../stores/workspaceTree";

const NOTE_EXTENSION = /\.(?:md|markdown|mdown|mkd|txt)$/i;

// The note a wikilink target names among `notes`: by file name, or by its
// path inside the workspace when the target has folders.
export function findWikilinkNote(
  target: string,
  notes: readonly string[],
  workspace: string,
  currentFile = "",
): string | null {
  const wanted = target.trim().replace(NOTE_EXTENSION, "").toLowerCase();
  if (!wanted) return null;
  const withFolders = wanted.includes("/");
  const matches = notes.filter((p) => {
    const key = (withFolders ? relativeTo(workspace, p) : lastPathSegment(p)).replace(NOTE_EXTENSION, "").toLowerCase();
    return key === wanted;
  });
  if (matches.length === 0) return null;
  // A note beside the current one wins over one elsewhere.
  const here = parentPath(currentFile);
  return matches.find((p) => parentPath(p) === here) ?? matches[0]!;
}

// A file name from a wikilink target: no folder separators, reserved or
// control characters, or leading dots.
export function wikilinkFileName(target: string): string {
  const base = target
    .trim()
    .replace(NOTE_EXTENSION, "")
    // eslint-disable-next-line no-control-regex -- control characters are unsafe in file names
    .replace(/[/\\:*?"<>|\u0000-\u001f\u007f]+/g, "-")
    .replace(/^[.\s-]+/, "")
    .replace(/[.\s]+$/, "");
  return `${base || "Untitled"}.md`;
}

export async function openWikilinkTarget(target: string, currentFile: string, workspacePath: string): Promise<void> {
  const workspace = workspacePath || parentPath(currentFile);
  const tree: TreeEntry[] =
    queryClient.getQueryData<TreeEntry[]>(queryKeys.directory(workspace)) ??
    (await queryClient.fetchQuery({
      queryKey: queryKeys.directory(workspace),
      queryFn: () => readWorkspaceTree(workspace),
      staleTime: Infinity,
    })) ??
    [];
  const found = findWikilinkNote(
    target,
    treeFilePaths(tree, (e) => NOTE_EXTENSION.test(e.name)),
    workspace,
    currentFile,
  );
  const store = useWorkspaceStore.getState();
  if (found) {
    store.openFile(found, workspace);
    return;
  }
  const path = joinPath(parentPath(currentFile), wikilinkFileName(target));
  try {
    await fs.createTextFile(path, "");
  } catch (error) {
    // Made meanwhile, or outside what the tree shows: open what is there.
    if (!(await fs.exists(path))) throw error;
  }
  await refreshAllDirectories();
  store.openFile(path, workspace);
}
