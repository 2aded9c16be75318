// Puts PDF export of the active note into the action list.
import { registerActionHooks } from "../shared/hooks";
import { queryClient, queryKeys } from "../stores/queryClient";
import { useWorkspaceStore } from "../stores/workspace";
import { exportNoteToPdf, isExportableNote } from "./exportNoteToPdf";

// Exports the note as loaded; a note not loaded yet has nothing to export.
export function exportLoadedNote(path: string): void {
  const markdown = queryClient.getQueryData<string>(queryKeys.file(path));
  if (markdown === undefined || !isExportableNote(path)) return;
  const tab = useWorkspaceStore.getState().openTabs.find((t) => t.filePath === path);
  void exportNoteToPdf({ filePath: path, workspacePath: tab?.workspacePath ?? "", markdown });
}

export function registerPdfExportActions(): () => void {
  return registerActionHooks({ exportPdf: exportLoadedNote });
}
