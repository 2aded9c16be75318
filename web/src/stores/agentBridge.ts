// The Agent Bridge status the sidebar card reads; the bridge panel fills it.
import { create } from "zustand";

export interface AgentBridgeStatus {
  enabled: boolean;
  repairRequired: boolean;
  onboardingSeen: boolean;
}

export const useAgentBridgeStore = create<{ status: AgentBridgeStatus | null; loading: boolean; working: boolean; error: string | null }>()(() => ({
  status: null,
  loading: false,
  working: false,
  error: null,
}));
