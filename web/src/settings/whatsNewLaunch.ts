import { useOverlayStore } from "../stores/overlay";
import { getVersion, whatsNewDueAtLaunch } from "./whatsNew";

// Once per page, after the tab session is restored.
let launchChecked = false;
export function runWhatsNewLaunchCheck(): void {
  if (launchChecked) return;
  launchChecked = true;
  void getVersion().then((version) => {
    if (version && whatsNewDueAtLaunch(version)) useOverlayStore.getState().openWhatsNew();
  });
}
