// The Agent Bridge status and the commands that change it. Each command
// answers with the new status; a failure keeps the previous one.
import { create } from "zustand";
import { invoke } from "../host/native";

export type StatusRowState =
  "ready" | "fallback" | "actionNeeded" | "waiting" | "repairRequired" | "notInstalled" | "notDetected" | "disabled";
type StatusRowAction = "enable" | "install" | "repair";

export interface AgentBridgeStatusRow {
  id: string;
  label: string;
  state: StatusRowState;
  detail: string;
  action: StatusRowAction | null;
}

export interface AgentBridgeStatus {
  settings: { startAtLogin: boolean; onboardingSeen: boolean } & Record<string, unknown>;
  enabled: boolean;
  repairRequired: boolean;
  issue: { kind: string; message: string } | null;
  rows: AgentBridgeStatusRow[];
}

interface AgentBridgeStore {
  status: AgentBridgeStatus | null;
  loading: boolean;
  working: boolean;
  error: string | null;
  load(): Promise<void>;
  setup(): Promise<void>;
  disable(): Promise<void>;
  repair(): Promise<void>;
  setBackgroundHelper(enabled: boolean): Promise<void>;
}

function message(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}

export const useAgentBridgeStore = create<AgentBridgeStore>()((set) => {
  const run = async (flag: "loading" | "working", command: string, args?: Record<string, unknown>) => {
    set({ error: null, [flag]: true });
    try {
      const status = await invoke<AgentBridgeStatus>(command, args);
      set({ status, loading: false, working: false });
    } catch (error) {
      set({ loading: false, working: false, error: message(error) });
    }
  };
  return {
    status: null,
    loading: false,
    working: false,
    error: null,
    load: () => run("loading", "get_agent_bridge_status"),
    setup: () => run("working", "setup_agent_bridge"),
    disable: () => run("working", "disable_agent_bridge"),
    repair: () => run("working", "repair_agent_bridge_setup"),
    setBackgroundHelper: (enabled) => run("working", "set_agent_bridge_background_helper", { enabled }),
  };
});
