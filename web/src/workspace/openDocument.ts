// Opens a file in a tab of this window and shows the route that holds it.
import { currentPathname, navigateTo } from "../shared/navigation";
import { useWorkspaceStore, activeTab } from "../stores/workspace";

export function openDocument(path: string, workspacePath?: string): void {
  useWorkspaceStore.getState().openFile(path, workspacePath);
  const route = currentPathname();
  if (route.startsWith("/workspace") || route.startsWith("/documents")) return;
  const tab = activeTab(useWorkspaceStore.getState());
  if (tab?.workspacePath) navigateTo("/workspace", { path: tab.workspacePath });
  else navigateTo("/documents");
}
