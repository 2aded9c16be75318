// Shows a document's text until the editors land.
import { useQuery } from "@tanstack/react-query";
import { fs } from "../../host/fs";
import { queryKeys } from "../../stores/queryClient";
import { errorMessage } from "../tree/treeModel";

export function PlainTextView({ path }: { path: string }) {
  const query = useQuery({ queryKey: queryKeys.file(path), queryFn: () => fs.readTextFile(path), staleTime: Infinity });
  if (query.isPending) return <div className="lirn-plain-text lirn-plain-text--state">Loading...</div>;
  if (query.isError) return <div className="lirn-plain-text lirn-plain-text--state" role="alert">{errorMessage(query.error)}</div>;
  return <pre className="lirn-plain-text editor-content">{query.data}</pre>;
}
