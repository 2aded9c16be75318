import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { resetThemeStateForTests } from "../stores/theme";
import {
  getLaunchState,
  markEditorSurfaceReady,
  reportStartupSurface,
  resetLaunchForTests,
  startLaunchCoordinator,
} from "./launch";

function inputs(client: QueryClient, pathname: string, workspacePath: string, active?: string) {
  return { pathname, workspacePath, activeFile: () => active, queryCache: client.getQueryCache() };
}

describe("reveal report", () => {
  beforeEach(() => {
    resetLaunchForTests();
    resetThemeStateForTests();
  });

  it("reports once per page; a later recovery sends nothing", async () => {
    const host = installFakeHost();
    const disarm = vi.fn();
    window.__LIRN_BOOT__ = { disarm };
    await Promise.all([reportStartupSurface("ready"), reportStartupSurface("ready")]);
    await reportStartupSurface("recovery");
    expect(host.callsOf("startup_surface_committed")).toEqual([{ state: "ready" }]);
    expect(disarm).toHaveBeenCalledTimes(3);
  });

  it("a failing report resolves and logs", async () => {
    const host = installFakeHost();
    host.handle("startup_surface_committed", () => {
      throw "gone";
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(reportStartupSurface("ready")).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith("[lirn] startup reveal report failed:", "gone");
    warn.mockRestore();
  });
});

describe("launch coordinator", () => {
  beforeEach(() => {
    resetLaunchForTests();
    resetThemeStateForTests();
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  it("is ready at once off the workspace routes, and reports once", async () => {
    const host = installFakeHost();
    startLaunchCoordinator(inputs(new QueryClient(), "/", ""));
    expect(getLaunchState().ready).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.callsOf("startup_surface_committed")).toHaveLength(1);
    expect(getLaunchState()).toEqual({ ready: true, revealed: true, covered: false });
  });

  it("a CSV tab is ready when its content query settles", async () => {
    installFakeHost();
    const client = new QueryClient();
    client.setQueryData(["directory", "/w"], []);
    startLaunchCoordinator(inputs(client, "/workspace", "/w", "/w/data.csv"));
    expect(getLaunchState().ready).toBe(false);
    client.setQueryData(["file", "/w/data.csv"], "a,b");
    expect(getLaunchState().ready).toBe(true);
  });

  it("a Markdown tab waits for its editor, or 4 s; the reveal does not wait", async () => {
    installFakeHost();
    const client = new QueryClient();
    client.setQueryData(["directory", "/w"], []);
    client.setQueryData(["file", "/w/n.md"], "# hi");
    startLaunchCoordinator(inputs(client, "/workspace", "/w", "/w/n.md"));
    expect(getLaunchState().ready).toBe(false);
    await vi.advanceTimersByTimeAsync(600);
    expect(getLaunchState()).toMatchObject({ ready: false, revealed: true, covered: true });
    markEditorSurfaceReady("/w/n.md");
    expect(getLaunchState().ready).toBe(true);
  });

  it("forces readiness after 4 s", async () => {
    installFakeHost();
    startLaunchCoordinator(inputs(new QueryClient(), "/workspace", "/w", undefined));
    expect(getLaunchState().ready).toBe(false);
    await vi.advanceTimersByTimeAsync(4000);
    expect(getLaunchState().ready).toBe(true);
  });
});
