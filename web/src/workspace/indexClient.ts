// The seam to the workspace index client. The search feature installs the
// real client; until then these calls do nothing.
export interface WorkspaceIndexClient {
  ensureWorkspaceIndex(path: string): Promise<void> | void;
  closeWorkspaceIndex(): Promise<void> | void;
  requestWorkspaceIndexReconcile(workspace: string): void;
  upsertWorkspaceIndexPath(workspace: string, path: string, text?: string): void;
}

let client: WorkspaceIndexClient = {
  ensureWorkspaceIndex: () => {},
  closeWorkspaceIndex: () => {},
  requestWorkspaceIndexReconcile: () => {},
  upsertWorkspaceIndexPath: () => {},
};

export function setWorkspaceIndexClient(next: WorkspaceIndexClient): void {
  client = next;
}

export const indexClient = (): WorkspaceIndexClient => client;
