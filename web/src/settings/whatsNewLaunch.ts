import { useOverlayStore } from "../stores/overlay";
import { useWorkspaceStore } from "../stores/workspace";
import { getVersion, whatsNewDueAtLaunch } from "./whatsNew";

// Once per page, after the tab session is restored. Not over a name being
// typed into the tree (a new file's, most often): taking the focus would end
// the rename, and what the user types next would go to the dialog. It stays
// pending and shows at the next launch.
let launchChecked = false;
export function runWhatsNewLaunchCheck(): void {
  if (launchChecked) return;
  launchChecked = true;
  void getVersion().then((version) => {
    if (!version || !whatsNewDueAtLaunch(version)) return;
    if (useWorkspaceStore.getState().renamingPath === null) useOverlayStore.getState().openWhatsNew();
  });
}
