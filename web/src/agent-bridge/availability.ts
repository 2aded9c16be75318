// Whether "Use in Agent" can run for a file, and why not.
import { isBridgeCapable } from "../shared/fileKinds";
import type { AgentBridgeStatus } from "../stores/agentBridge";

export type UseInAgentAvailability =
  { enabled: true; path: string } | { enabled: false; reason: string; followUp?: "openSettings" };

export function useInAgentAvailability(
  path: string | null | undefined,
  status: AgentBridgeStatus | null,
): UseInAgentAvailability {
  if (status && !status.enabled)
    return { enabled: false, reason: "Enable Use in Agent in Settings", followUp: "openSettings" };
  if (status?.repairRequired)
    return { enabled: false, reason: "Repair Use in Agent in Settings", followUp: "openSettings" };
  if (!path) return { enabled: false, reason: "Open a note or a data file" };
  if (path.startsWith("lirn-bridge://")) return { enabled: false, reason: "This file is already open in the browser" };
  if (isBridgeCapable(path)) return { enabled: true, path };
  return { enabled: false, reason: "Text files can\u2019t be used in an agent yet" };
}
