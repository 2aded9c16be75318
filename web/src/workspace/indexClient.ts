// The seam the workspace code calls the index through; tests may swap it.
import * as real from "../search/indexClient";

export interface WorkspaceIndexClient {
  ensureWorkspaceIndex(path: string): Promise<void> | void;
  closeWorkspaceIndex(): Promise<void> | void;
  requestWorkspaceIndexReconcile(workspace: string): void;
  upsertWorkspaceIndexPath(workspace: string, path: string): void;
}

let client: WorkspaceIndexClient = {
  ensureWorkspaceIndex: real.ensureWorkspaceIndex,
  closeWorkspaceIndex: real.closeWorkspaceIndex,
  requestWorkspaceIndexReconcile: real.requestWorkspaceIndexReconcile,
  upsertWorkspaceIndexPath: real.upsertWorkspaceIndexPath,
};

export function setWorkspaceIndexClient(next: WorkspaceIndexClient): void {
  client = next;
}

export const indexClient = (): WorkspaceIndexClient => client;
