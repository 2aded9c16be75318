import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "../stores/queryClient";
import { useOverlayStore } from "../stores/overlay";
import { installFakeHost } from "../test/fakeHost";
import { defaultAppView } from "./DefaultAppSection";
import { SettingsSheet, trapTab, useSettingsKeys } from "./SettingsSheet";
import {
  compareVersions,
  LAST_LAUNCHED_KEY,
  markWhatsNewSeen,
  PENDING_KEY,
  SEEN_KEY,
  whatsNewDueAtLaunch,
} from "./whatsNew";

describe("What's New at launch", () => {
  beforeEach(() => localStorage.clear());

  it("never greets a fresh installation", () => {
    expect(whatsNewDueAtLaunch("0.2.10")).toBe(false);
    expect(localStorage.getItem(LAST_LAUNCHED_KEY)).toBe("0.2.10");
    expect(whatsNewDueAtLaunch("0.2.10")).toBe(false);
  });

  it("shows after an update until closed, then never again for that version", () => {
    localStorage.setItem(LAST_LAUNCHED_KEY, "0.2.8");
    expect(whatsNewDueAtLaunch("0.2.10")).toBe(true);
    expect(localStorage.getItem(PENDING_KEY)).toBe("0.2.10");
    expect(whatsNewDueAtLaunch("0.2.10")).toBe(true); // quit without closing
    markWhatsNewSeen("0.2.10");
    expect(localStorage.getItem(SEEN_KEY)).toBe("0.2.10");
    expect(localStorage.getItem(PENDING_KEY)).toBeNull();
    expect(whatsNewDueAtLaunch("0.2.10")).toBe(false);
  });

  it("treats earlier data without a recorded version as an update", () => {
    localStorage.setItem("lirn-workspace-library-v1", "[]");
    expect(whatsNewDueAtLaunch("0.2.10")).toBe(true);
  });

  it("opens nothing for a version without an entry but records it", () => {
    localStorage.setItem(LAST_LAUNCHED_KEY, "0.2.8");
    expect(whatsNewDueAtLaunch("0.2.9")).toBe(false);
    expect(localStorage.getItem(LAST_LAUNCHED_KEY)).toBe("0.2.9");
  });

  it.each([
    ["0.2.10", "0.2.9", 1],
    ["1.0.0-beta", "1.0.0", 0],
    ["1.0", "1.0.0", 0],
    ["0.2.x", "0.2.0", 0],
    ["0.2.8", "0.2.10", -1],
  ])("compares %s with %s as %i", (a, b, r) => {
    expect(compareVersions(a, b)).toBe(r);
  });
});

describe("default Markdown app section", () => {
  it.each([
    [{ running: true }, "pending"],
    [{ actionError: "User denied" }, "error"],
    [{ readFailed: true }, "error"],
    [{}, "checking"],
    [{ status: { supported: false, isDefault: false, reason: "Not available on this computer." } }, "unsupported"],
    [{ status: { supported: true, isDefault: true, reason: null } }, "default"],
    [{ status: { supported: true, isDefault: false, reason: null } }, "available"],
  ])("%j is %s", (input, state) => {
    expect(
      defaultAppView({ running: false, actionError: null, readFailed: false, status: undefined, ...input }).state,
    ).toBe(state);
  });

  it("tells a declined change apart and shows the platform's reason", () => {
    const base = { running: false, readFailed: false, status: undefined };
    expect(defaultAppView({ ...base, actionError: "approval cancelled" }).detail).toMatch(/not approved/);
    expect(defaultAppView({ ...base, actionError: "io" }).detail).toMatch(/could not change/);
    expect(
      defaultAppView({ ...base, actionError: null, status: { supported: false, isDefault: false, reason: "Nope." } })
        .detail,
    ).toBe("Nope.");
  });
});

function Harness() {
  useSettingsKeys();
  return (
    <QueryClientProvider client={createQueryClient()}>
      <button>outside</button>
      <SettingsSheet />
    </QueryClientProvider>
  );
}

describe("Settings sheet", () => {
  it("opens with Ctrl+, and when the native side asks, closes with Esc, and keeps Tab inside", async () => {
    const host = installFakeHost();
    host.handle("settings_ready", () => true);
    host.handle("get_default_markdown_app_status", () => ({
      supported: false,
      isDefault: false,
      reason: "Not available on this computer.",
    }));
    useOverlayStore.getState().closeSettings();
    render(<Harness />);
    expect(await screen.findByRole("dialog", { name: "Settings" })).toBeTruthy();
    expect(await screen.findByText("Not available on this computer.")).toBeTruthy();
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", cancelable: true })));
    expect(screen.queryByRole("dialog")).toBeNull();
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: ",", ctrlKey: true, cancelable: true })));
    const sheet = screen.getByRole("dialog", { name: "Settings" });
    const close = screen.getByRole("button", { name: "Close settings" });
    // jsdom has no layout: every element counts as visible here.
    sheet.getClientRects = () => [{}] as unknown as DOMRectList;
    close.getClientRects = () => [{}] as unknown as DOMRectList;
    close.focus();
    trapTab(new KeyboardEvent("keydown", { key: "Tab", cancelable: true }), sheet);
    expect(document.activeElement).toBe(close);
    screen.getByText("outside").focus();
    trapTab(new KeyboardEvent("keydown", { key: "Tab", shiftKey: true, cancelable: true }), sheet);
    expect(document.activeElement).toBe(close);
  });

  it("focuses the Use in Agent heading when opened for it", async () => {
    installFakeHost();
    useOverlayStore.getState().closeSettings();
    render(<Harness />);
    act(() => useOverlayStore.getState().openSettings("useInAgent"));
    const heading = await screen.findByRole("heading", { name: "Use in Agent" });
    await vi.waitFor(() => expect(document.activeElement).toBe(heading));
  });
});
