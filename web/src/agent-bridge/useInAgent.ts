// "Use in Agent": turn a file into an agent link and copy it.
import { getRouteWorkspacePath } from "../shared/navigation";
import { invoke } from "../host/native";
import { dismissBanner, showBanner, useBannerStore } from "../stores/banner";
import { useAgentBridgeStore, type AgentBridgeStatus } from "../stores/agentBridge";
import { useOverlayStore } from "../stores/overlay";
import { useWorkspaceStore } from "../stores/workspace";
import { flushPendingSave } from "../documents/fileMoves";
import { useInAgentAvailability } from "./availability";
import { copyText } from "./copyText";

interface AgentBridgeLinkResult {
  state: string;
  url?: string;
  message?: string;
}

function activeTab() {
  const { openTabs, activeTabIndex } = useWorkspaceStore.getState();
  return openTabs[activeTabIndex] ?? null;
}

function text(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}

// Takes a banner that sends the user to Settings down once the status no
// longer says what it reported; stops watching when another banner took its place.
function dismissWhenResolved(id: number, holds: (status: AgentBridgeStatus | null) => boolean): void {
  const stop = () => {
    offStatus();
    offBanner();
  };
  const offStatus = useAgentBridgeStore.subscribe((s, prev) => {
    if (s.status === prev.status || holds(s.status)) return;
    stop();
    if (useBannerStore.getState().banner?.id === id) dismissBanner();
  });
  const offBanner = useBannerStore.subscribe((s) => {
    if (s.banner?.id !== id || s.banner.dismissing) stop();
  });
}

const settled = (status: AgentBridgeStatus | null) => !!status && status.enabled && !status.repairRequired;

export async function useInAgent(file?: string): Promise<void> {
  const tab = activeTab();
  const path = file ?? tab?.filePath ?? null;
  // Not hooks: "Use in Agent" is the feature's name.
  // eslint-disable-next-line react-hooks/rules-of-hooks
  const availability = useInAgentAvailability(path, useAgentBridgeStore.getState().status);
  if (!availability.enabled) {
    if (availability.followUp === "openSettings") useOverlayStore.getState().openSettings("useInAgent");
    const id = showBanner("Use in Agent unavailable", availability.reason, { tone: "error" });
    if (availability.followUp === "openSettings") {
      const reason = availability.reason;
      dismissWhenResolved(id, (status) => {
        // eslint-disable-next-line react-hooks/rules-of-hooks
        const now = useInAgentAvailability(path, status);
        return !now.enabled && now.reason === reason;
      });
    }
    return;
  }
  try {
    // The link serves the file as saved: save what the user sees first.
    await flushPendingSave(availability.path);
    const workspace =
      getRouteWorkspacePath() || (tab?.filePath === availability.path ? (tab.workspacePath ?? null) : null);
    const result = await invoke<AgentBridgeLinkResult>("create_agent_bridge_link", {
      path: availability.path,
      assetRoot: workspace,
    });
    if (result.state === "url" && result.url) {
      await copyText(result.url);
      showBanner("Agent link copied", "Paste it in your agent client.", { tone: "done" });
    } else if (result.state === "setupRequired" || result.state === "repairRequired") {
      useOverlayStore.getState().openSettings("useInAgent");
      const title = result.state === "setupRequired" ? "Use in Agent setup needed" : "Use in Agent needs repair";
      dismissWhenResolved(showBanner(title, result.message, { tone: "error" }), (status) => !settled(status));
    } else {
      showBanner("Use in Agent unavailable", result.message, { tone: "error" });
    }
  } catch (error) {
    showBanner("Use in Agent unavailable", text(error), { tone: "error" });
  }
}
