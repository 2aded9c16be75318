import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useWorkspaceStore } from "../../stores/workspace";
import { cardState, visibleCard } from "./AgentBridgeCard";
import { closeTabAnimated } from "./TabBar";

describe("tab close animation", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("a close started during another one closes by path", () => {
    useWorkspaceStore.getState().loadSession(
      ["/a", "/b", "/c"].map((filePath) => ({ filePath, workspacePath: "", scrollPosition: 0 })),
      0,
    );
    let closing = new Set<string>();
    const setClosing = (fn: (s: Set<string>) => Set<string>) => void (closing = fn(closing));
    closeTabAnimated("/a", setClosing);
    vi.advanceTimersByTime(60);
    closeTabAnimated("/c", setClosing);
    expect([...closing]).toEqual(["/a", "/c"]);
    vi.advanceTimersByTime(120);
    expect(useWorkspaceStore.getState().openTabs.map((t) => t.filePath)).toEqual(["/b"]);
    expect(closing.size).toBe(0);
  });
});

describe("Agent Bridge card", () => {
  it.each([
    { status: null, dismissed: null, show: null, forget: false },
    {
      status: { enabled: true, repairRequired: true, settings: { onboardingSeen: true } },
      dismissed: null,
      show: "repair",
      forget: false,
    },
    {
      status: { enabled: true, repairRequired: true, settings: { onboardingSeen: true } },
      dismissed: "repair",
      show: null,
      forget: false,
    },
    {
      status: { enabled: true, repairRequired: false, settings: { onboardingSeen: true } },
      dismissed: "repair",
      show: null,
      forget: true,
    },
    {
      status: { enabled: false, repairRequired: false, settings: { onboardingSeen: false } },
      dismissed: "repair",
      show: "off",
      forget: true,
    },
    {
      status: { enabled: false, repairRequired: false, settings: { onboardingSeen: false } },
      dismissed: "off",
      show: null,
      forget: false,
    },
    {
      status: { enabled: false, repairRequired: false, settings: { onboardingSeen: true } },
      dismissed: null,
      show: null,
      forget: false,
    },
  ])("$status dismissed=$dismissed", ({ status, dismissed, show, forget }) => {
    expect(visibleCard(cardState(status), dismissed)).toEqual({ show, forgetRepair: forget });
  });
});
