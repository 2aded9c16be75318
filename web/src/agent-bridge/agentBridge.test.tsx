import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fakeHost";
import { useAgentBridgeStore, type AgentBridgeStatus, type StatusRowState } from "../stores/agentBridge";
import { useBannerStore } from "../stores/banner";
import { useOverlayStore } from "../stores/overlay";
import { useInAgentAvailability } from "./availability";
import { copyText } from "./copyText";
import { useInAgent } from "./useInAgent";
import { AgentBridgeSettingsSection } from "./AgentBridgeSettingsSection";

function status(
  enabled: boolean,
  clients: StatusRowState[] = ["ready", "ready", "ready"],
  repairRequired = false,
): AgentBridgeStatus {
  const ids = ["codexSkill", "claudeSkill", "cursorIntegration"];
  return {
    settings: { startAtLogin: true, onboardingSeen: true },
    enabled,
    repairRequired,
    issue: null,
    rows: [
      {
        id: "backgroundBridge",
        label: "Background bridge",
        state: enabled ? "ready" : "disabled",
        detail: "d",
        action: null,
      },
      { id: "cli", label: "Lirn command", state: enabled ? "ready" : "disabled", detail: "d", action: null },
      ...ids.map((id, i) => ({
        id,
        label: id,
        state: enabled ? clients[i]! : ("disabled" as const),
        detail: "d",
        action: enabled && clients[i] === "notInstalled" ? ("install" as const) : null,
      })),
    ],
  };
}

let host: FakeHost;
beforeEach(() => {
  host = installFakeHost();
  useAgentBridgeStore.setState({ status: null, loading: false, working: false, error: null });
  useOverlayStore.getState().closeSettings();
});
afterEach(() => host.remove());

describe("Use in Agent availability", () => {
  it.each([
    ["/w/a.md", status(false), "Enable Use in Agent in Settings", true],
    ["/w/a.md", status(true, undefined, true), "Repair Use in Agent in Settings", true],
    [null, status(true), "Open a note or a data file", false],
    ["lirn-bridge://doc/a.md", status(true), "This file is already open in the browser", false],
    ["/w/a.txt", status(true), "Text files can\u2019t be used in an agent yet", false],
    ["/w/a.txt", null, "Text files can\u2019t be used in an agent yet", false],
  ])("%s", (path, s, reason, settings) => {
    const got = useInAgentAvailability(path, s);
    expect(got).toEqual({ enabled: false, reason, ...(settings ? { followUp: "openSettings" } : {}) });
  });
  it.each(["/w/a.csv", "/w/a.jsonl", "/w/a.md"])("%s is enabled", (path) => {
    expect(useInAgentAvailability(path, status(true))).toEqual({ enabled: true, path });
  });
});

describe("useInAgent", () => {
  it("with Use in Agent off opens Settings on its section and says why", async () => {
    useAgentBridgeStore.setState({ status: status(false) });
    await useInAgent("/w/a.md");
    expect(useOverlayStore.getState()).toMatchObject({ settingsOpen: true, settingsTarget: "useInAgent" });
    expect(useBannerStore.getState().banner).toMatchObject({
      primary: "Use in Agent unavailable",
      secondary: "Enable Use in Agent in Settings",
    });
    expect(host.callsOf("create_agent_bridge_link")).toEqual([]);
  });
  it("copies the link it gets", async () => {
    useAgentBridgeStore.setState({ status: status(true) });
    host.handle("create_agent_bridge_link", () => ({ state: "url", url: "http://127.0.0.1:9898/d/x" }));
    await useInAgent("/w/a.csv");
    expect(host.callsOf("create_agent_bridge_link")).toEqual([{ path: "/w/a.csv", assetRoot: null }]);
    expect(host.callsOf("copy_text_to_clipboard")).toEqual([{ text: "http://127.0.0.1:9898/d/x" }]);
    expect(useBannerStore.getState().banner).toMatchObject({ primary: "Agent link copied" });
  });
  it("a refused link opens Settings when setup is the remedy", async () => {
    host.handle("create_agent_bridge_link", () => ({
      state: "repairRequired",
      message: "Agent Bridge settings need repair.",
    }));
    await useInAgent("/w/a.md");
    expect(useOverlayStore.getState().settingsTarget).toBe("useInAgent");
    expect(useBannerStore.getState().banner).toMatchObject({
      primary: "Use in Agent needs repair",
      secondary: "Agent Bridge settings need repair.",
    });
  });
});

describe("copyText", () => {
  it("falls back from the native clipboard to the web one, then the copy command", async () => {
    host.handle("copy_text_to_clipboard", () => Promise.reject("no display"));
    const write = vi.fn().mockRejectedValue(new Error("not allowed"));
    Object.defineProperty(navigator, "clipboard", { value: { writeText: write }, configurable: true });
    const exec = vi.fn().mockReturnValue(true);
    document.execCommand = exec;
    await copyText("t");
    expect(write).toHaveBeenCalledWith("t");
    expect(exec).toHaveBeenCalledWith("copy");
    expect(document.querySelector("textarea")).toBeNull();

    exec.mockReturnValue(false);
    await expect(copyText("t")).rejects.toThrow("no display");
    host.remove();
    Object.defineProperty(navigator, "clipboard", { value: undefined, configurable: true });
    await expect(copyText("t")).rejects.toThrow("Clipboard is unavailable");
  });
});

describe("Use in Agent section", () => {
  it("loads once, and the background switch is off and disabled while Use in Agent is off", async () => {
    host.handle("get_agent_bridge_status", () => status(false));
    render(<AgentBridgeSettingsSection />);
    await act(async () => {});
    expect(host.callsOf("get_agent_bridge_status")).toHaveLength(1);
    const background = screen.getByRole("switch", { name: "Keep links working in the background" });
    expect((background as HTMLButtonElement).disabled).toBe(true);
    expect(background.getAttribute("aria-checked")).toBe("false");
    expect(screen.getByText("Turn on Use in Agent to install the skill.")).toBeTruthy();
  });
  it("turning it on runs setup and shows the answer", async () => {
    host.handle("get_agent_bridge_status", () => status(false));
    host.handle("setup_agent_bridge", () => status(true));
    render(<AgentBridgeSettingsSection />);
    await act(async () => {});
    await act(async () => fireEvent.click(screen.getByRole("switch", { name: "Enable Use in Agent" })));
    expect(screen.getByRole("switch", { name: "Disable Use in Agent" }).getAttribute("aria-checked")).toBe("true");
    expect((screen.getByRole("switch", { name: "Turn off background links" }) as HTMLButtonElement).disabled).toBe(
      false,
    );
  });
  it("a failed command keeps the status and offers the diagnostic copy and repair", async () => {
    useAgentBridgeStore.setState({ status: status(false) });
    host.handle("setup_agent_bridge", () => Promise.reject("Failed to install Agent Bridge CLI shim: disk full"));
    render(<AgentBridgeSettingsSection />);
    await act(async () => fireEvent.click(screen.getByRole("switch", { name: "Enable Use in Agent" })));
    expect(screen.getByText("Setup could not finish.")).toBeTruthy();
    expect(screen.getByText("Failed to install Agent Bridge CLI shim: disk full")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByText("Copy diagnostic command")));
    expect(host.callsOf("copy_text_to_clipboard")).toEqual([{ text: '"$HOME/.local/bin/lirn-bridge" doctor' }]);
    expect(screen.getByRole("button", { name: "Repair setup" })).toBeTruthy();
    expect(useAgentBridgeStore.getState().status?.enabled).toBe(false);
  });
  it("with every client ready the instructions start closed on the running-session text", () => {
    useAgentBridgeStore.setState({ status: status(true) });
    render(<AgentBridgeSettingsSection />);
    const toggle = screen.getByRole("button", { name: "Already have an agent session running?" });
    expect(toggle.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(toggle);
    expect(screen.queryByRole("tablist")).toBeNull();
    expect(screen.getByRole("button", { name: "Copy instructions for a running session" })).toBeTruthy();
  });
  it("with a client not installed the instructions start open on Install skill; End moves to Running session", () => {
    useAgentBridgeStore.setState({ status: status(true, ["ready", "notInstalled", "notDetected"]) });
    render(<AgentBridgeSettingsSection />);
    expect(screen.getByRole("button", { name: "Finish setting up your agent" }).getAttribute("aria-expanded")).toBe(
      "true",
    );
    const install = screen.getByRole("tab", { name: "Install skill" });
    expect(install.getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(install, { key: "End" });
    const session = screen.getByRole("tab", { name: "Running session" });
    expect(session.getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(session);
    expect(screen.getByRole("button", { name: "Install missing items" })).toBeTruthy();
    expect(screen.getByLabelText("Claude Code not installed")).toBeTruthy();
  });
  it("a client's badge says what was done for it, not that the agent is there", () => {
    useAgentBridgeStore.setState({ status: status(true, ["ready", "notInstalled", "notDetected"]) });
    render(<AgentBridgeSettingsSection />);
    const badge = (name: string) => screen.getByLabelText(name).querySelector(".lirn-agent-badge__state")?.textContent;
    expect([badge("Codex installed"), badge("Claude Code not installed"), badge("Cursor not detected")]).toEqual([
      "Skill installed",
      "Install",
      "Not detected",
    ]);
  });
});
