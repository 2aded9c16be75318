// Picks the editor for an opened file and reads it through the file cache.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { backendFor } from "../documents";
import { fileKindOf } from "../shared/fileKinds";
import { queryKeys } from "../stores/queryClient";
import { CsvView, JsonView, JsonlView } from "../data-views";
import { PlainTextEditor } from "./PlainTextEditor";
import { RichEditor } from "./RichEditor";
import { afterFrames } from "./frames";

export interface FileEditorProps {
  filePath: string;
  workspacePath: string;
  displayName?: string;
  active: boolean;
}

const LONG_CONTENT = 80_000;
const LOADING_DELAY_MS = 150;

function Loading() {
  const [shown, setShown] = useState(false);
  useEffect(() => {
    const t = setTimeout(() => setShown(true), LOADING_DELAY_MS);
    return () => clearTimeout(t);
  }, []);
  return <div className="lirn-plain-text lirn-plain-text--state">{shown ? "Loading..." : null}</div>;
}

export function FileEditor({ filePath, workspacePath, displayName, active }: FileEditorProps) {
  const query = useQuery({
    queryKey: queryKeys.file(filePath),
    queryFn: () => backendFor(filePath).readFileContent(filePath),
    staleTime: Infinity,
  });
  const content = query.data;
  const [mountedFor, setMountedFor] = useState<string | null>(null);
  const long = content !== undefined && content.length >= LONG_CONTENT;
  useEffect(() => {
    if (content === undefined || !long || mountedFor === filePath) return;
    return afterFrames(2, () => setMountedFor(filePath));
  }, [content === undefined, long, filePath, mountedFor]);

  if (query.isPending) return <Loading />;
  if (query.isError || content === undefined)
    return (
      <div className="lirn-plain-text lirn-plain-text--state" role="alert">
        <p>Can't open this file</p>
        <p>It may have been moved or deleted. Close the tab or reopen it from the sidebar.</p>
      </div>
    );
  if (long && mountedFor !== filePath) return <Loading />;
  const kind = fileKindOf(filePath)?.kind;
  const props = { filePath, workspacePath, content, active, displayName };
  if (kind === "csv") return <CsvView {...props} />;
  if (kind === "json") return <JsonView {...props} />;
  if (kind === "jsonl") return <JsonlView {...props} />;
  if (kind === "text") return <PlainTextEditor {...props} />;
  return <RichEditor {...props} />;
}
