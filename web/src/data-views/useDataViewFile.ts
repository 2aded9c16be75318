// What a delimited or record view reads of its file: the text it edits, the
// view's own state (source or structured), the file's time and text scale;
// outside versions are taken while the structured view shows.
import { useLayoutStore } from "../stores/layout";
import { useDataText, useDataViewState, useFileMtime, useTakeExternal } from "./dataText";

export function useDataViewFile(filePath: string, workspacePath: string, content: string, partial: boolean) {
  const data = useDataText(filePath, content, partial);
  const textView = useDataViewState((s) => s.textView[filePath] === true);
  const mtime = useFileMtime(workspacePath, filePath);
  const scale = useLayoutStore((s) => s.textScales[filePath] ?? 1);
  useTakeExternal(filePath, !textView);
  return { ...data, textView, mtime, scale };
}
