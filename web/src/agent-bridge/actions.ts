// Puts Use in Agent into the palette's action list.
import { registerActionHooks } from "../shared/hooks";
import { useAgentBridgeStore } from "../stores/agentBridge";
import { useInAgentAvailability } from "./availability";
import { useInAgent } from "./useInAgent";

export function registerUseInAgentActions(): () => void {
  return registerActionHooks({
    useInAgent: (path) => void useInAgent(path),
    useInAgentAvailability: (path) => {
      const availability = useInAgentAvailability(path, useAgentBridgeStore.getState().status);
      return availability.enabled ? { enabled: true } : { enabled: false, reason: availability.reason };
    },
  });
}
