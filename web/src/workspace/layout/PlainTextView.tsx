// Shows a document's text until the editors land.
import { useQuery } from "@tanstack/react-query";
import { fileQueryOptions } from "../../documents/fileQuery";
import { errorMessage } from "../tree/treeModel";

export function PlainTextView({ path }: { path: string }) {
  const query = useQuery(fileQueryOptions(path));
  if (query.isPending) return <div className="lirn-plain-text lirn-plain-text--state">Loading...</div>;
  if (query.isError)
    return (
      <div className="lirn-plain-text lirn-plain-text--state" role="alert">
        {errorMessage(query.error)}
      </div>
    );
  return <pre className="lirn-plain-text editor-content">{query.data}</pre>;
}
