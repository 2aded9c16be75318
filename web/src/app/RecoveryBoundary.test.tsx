import { render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { resetThemeStateForTests } from "../stores/theme";
import { reportStartupSurface, resetLaunchForTests } from "./launch";
import { RecoveryBoundary } from "./RecoveryBoundary";

function Broken(): never {
  throw new Error("boom");
}

describe("recovery screen", () => {
  beforeEach(() => {
    resetLaunchForTests();
    resetThemeStateForTests();
  });

  it("replaces the app and reports recovery when nothing was reported yet", async () => {
    const host = installFakeHost();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <RecoveryBoundary>
        <Broken />
      </RecoveryBoundary>,
    );
    expect(screen.getByText("Something interrupted Lirn while it was drawing this window.")).toBeTruthy();
    expect(screen.getByText("Back to workspaces")).toBeTruthy();
    await vi.waitFor(() => expect(host.callsOf("startup_surface_committed")).toEqual([{ state: "recovery" }]));
    error.mockRestore();
  });

  it("a failure after the ready report sends no second report", async () => {
    const host = installFakeHost();
    await reportStartupSurface("ready");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <RecoveryBoundary>
        <Broken />
      </RecoveryBoundary>,
    );
    // Past the report's own 300 ms wait, which is timed before this one.
    await new Promise((r) => setTimeout(r, 350));
    expect(host.callsOf("startup_surface_committed")).toEqual([{ state: "ready" }]);
    error.mockRestore();
  });
});
