// What the tree shows: loading, a folder it could not read, no files yet,
// search results, or the rows.
import type { UseQueryResult } from "@tanstack/react-query";
import { SearchResults } from "../../search/SearchResults";
import { primaryModifierSymbol } from "../../shared/keys";
import type { TreeEntry } from "../../stores/workspaceTree";
import { errorMessage } from "./treeModel";
import { TreeRows, type TreeRowsProps } from "./TreeRows";

type Props = TreeRowsProps & {
  workspace: string;
  query: UseQueryResult<TreeEntry[]>;
  searchQuery: string;
  hidden(path: string): boolean;
};

export function TreeBody({ workspace, query, searchQuery, hidden, ...shown }: Props) {
  if (query.isPending) return <div className="lirn-tree-state">Loading...</div>;
  if (query.isError)
    return (
      <div className="lirn-tree-state" role="alert">
        <div>Couldn't read this folder</div>
        <div className="lirn-tree-state__detail">{errorMessage(query.error)}</div>
        <button type="button" className="lirn-button" onClick={() => void query.refetch()}>
          Retry
        </button>
      </div>
    );
  if (query.data.length === 0 || (!searchQuery && shown.rows.length === 0))
    return (
      <div className="lirn-tree-state">
        <div>No files yet</div>
        <div className="lirn-tree-state__detail">
          Press <kbd>{primaryModifierSymbol()}</kbd> <kbd>N</kbd> to create one
        </div>
      </div>
    );
  if (searchQuery.trim())
    return <SearchResults workspace={workspace} query={searchQuery} tree={query.data} hidden={hidden} />;
  return <TreeRows {...shown} />;
}
