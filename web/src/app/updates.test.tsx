import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fakeHost";
import { useBannerStore } from "../stores/banner";
import { queryClient } from "../stores/queryClient";
import { UpdateBadge } from "./UpdateBadge";
import {
  applyDownloadEvent,
  checkForAppUpdate,
  checkForAppUpdateInteractively,
  installPercent,
  startAppUpdateInstall,
  useUpdateInstallStore,
  type UpdateInstallState,
} from "./updates";

const meta = { id: 7, version: "0.2.11", currentVersion: "0.2.10", date: "2026-12-01T00:00:00Z", body: null };

function hostWithUpdate(): FakeHost {
  const host = installFakeHost();
  host.handle("plugin:updater|check", () => meta);
  return host;
}

function progress(host: FakeHost, event: string, data: Record<string, unknown> = {}, id = meta.id) {
  host.fire("updater://download-progress", { id, event, data });
}

beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  useUpdateInstallStore.setState({ phase: "idle", downloadedBytes: 0, contentLength: null, error: null });
  useBannerStore.setState({ banner: null });
  queryClient.clear();
});

describe("install progress", () => {
  it.each([
    [0, null, 0],
    [10, 0, 0],
    [50, 200, 25],
    [199, 200, 99],
    [200, 200, 99],
    [400, 200, 99],
  ] as const)("%s of %s bytes shows %s%%", (done, length, percent) =>
    expect(installPercent(done, length)).toBe(percent),
  );

  it("Started sets the length, Progress adds, Finished changes nothing", () => {
    let s: UpdateInstallState = { phase: "installing", downloadedBytes: 5, contentLength: null, error: null };
    s = applyDownloadEvent(s, { event: "Started", data: { contentLength: 100 } });
    expect(s).toMatchObject({ downloadedBytes: 0, contentLength: 100 });
    s = applyDownloadEvent(applyDownloadEvent(s, { event: "Progress", data: { chunkLength: 30 } }), {
      event: "Progress",
      data: { chunkLength: 12 },
    });
    expect(applyDownloadEvent(s, { event: "Finished" })).toEqual({ ...s, downloadedBytes: 42 });
    expect(applyDownloadEvent(s, { event: "Started", data: {} }).contentLength).toBeNull();
  });
});

describe("update check", () => {
  it("answers the update, or null when there is none or the check failed", async () => {
    const host = hostWithUpdate();
    expect((await checkForAppUpdate())?.info).toEqual({ version: "0.2.11", currentVersion: "0.2.10", date: meta.date });
    host.handle("plugin:updater|check", () => null);
    expect(await checkForAppUpdate()).toBeNull();
    host.handle("plugin:updater|check", (): Promise<null> => Promise.reject("offline"));
    expect(await checkForAppUpdate()).toBeNull();
  });

  it.each([
    [
      "an update",
      (): unknown => meta,
      "Lirn 0.2.11 is available",
      "Use the update pill in the sidebar header to install.",
    ],
    ["none", (): unknown => null, "You're up to date", undefined],
    [
      "a failure",
      (): unknown => Promise.reject("offline"),
      "Update check failed",
      "Check your connection and try again.",
    ],
  ] as const)("the interactive check with %s says so", async (_, answer, primary, secondary) => {
    const host = installFakeHost();
    host.handle("plugin:updater|check", answer);
    const pending = checkForAppUpdateInteractively();
    expect(useBannerStore.getState().banner).toMatchObject({ primary: "Checking for updates…", tone: "progress" });
    await pending;
    const banner = useBannerStore.getState().banner!;
    expect(banner.primary).toBe(primary);
    expect(banner.secondary).toBe(secondary);
  });

  it("the interactive check asks afresh even when an answer is cached", async () => {
    const host = hostWithUpdate();
    queryClient.setQueryData(["appUpdate"], null);
    await checkForAppUpdateInteractively();
    expect(host.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(useBannerStore.getState().banner?.primary).toBe("Lirn 0.2.11 is available");
  });
});

describe("installing", () => {
  it("passes this update's progress on, then restarts", async () => {
    const host = hostWithUpdate();
    let finish!: () => void;
    host.handle("plugin:updater|download_and_install", (args) => {
      expect(args).toEqual({ id: 7 });
      progress(host, "Started", { contentLength: 1000 });
      progress(host, "Progress", { chunkLength: 600 }, 99); // another update's
      progress(host, "Progress", { chunkLength: 400 });
      return new Promise<null>((resolve) => (finish = () => resolve(null)));
    });
    const found = (await checkForAppUpdate())!;
    const running = startAppUpdateInstall(found);
    await vi.waitFor(() => expect(useUpdateInstallStore.getState().downloadedBytes).toBe(400));
    progress(host, "Progress", { chunkLength: 600 });
    progress(host, "Finished");
    const s = useUpdateInstallStore.getState();
    expect(installPercent(s.downloadedBytes, s.contentLength)).toBe(99);
    expect(host.callsOf("plugin:process|restart")).toHaveLength(0);
    finish();
    await running;
    expect(host.callsOf("plugin:process|restart")).toHaveLength(1);
    expect(useUpdateInstallStore.getState().phase).toBe("installing");
  });

  it("a refused install keeps its message and never restarts", async () => {
    const host = hostWithUpdate();
    host.handle("plugin:updater|download_and_install", () =>
      Promise.reject("The update's signature does not verify, so it was not installed."),
    );
    await startAppUpdateInstall((await checkForAppUpdate())!);
    expect(useUpdateInstallStore.getState()).toMatchObject({
      phase: "error",
      error: "The update's signature does not verify, so it was not installed.",
    });
    expect(host.callsOf("plugin:process|restart")).toHaveLength(0);
  });
});

describe("update badge", () => {
  function renderBadge() {
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    return render(
      <QueryClientProvider client={client}>
        <UpdateBadge />
      </QueryClientProvider>,
    );
  }

  it("shows nothing without an update", async () => {
    const host = installFakeHost();
    host.handle("plugin:updater|check", () => null);
    const { container } = renderBadge();
    await vi.waitFor(() => expect(host.callsOf("plugin:updater|check")).toHaveLength(1));
    expect(container.querySelector(".lirn-update-badge")).toBeNull();
  });

  it("checks again when the window gains focus once the answer is stale", async () => {
    const host = installFakeHost();
    host.handle("plugin:updater|check", () => null);
    const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    render(
      <QueryClientProvider client={client}>
        <UpdateBadge />
      </QueryClientProvider>,
    );
    await vi.waitFor(() => expect(host.callsOf("plugin:updater|check")).toHaveLength(1));
    host.fire("window://focus-changed", true);
    await new Promise((r) => setTimeout(r, 20));
    expect(host.callsOf("plugin:updater|check")).toHaveLength(1); // still fresh
    client
      .getQueryCache()
      .find({ queryKey: ["appUpdate"] })!
      .setState({ isInvalidated: true });
    host.fire("window://focus-changed", true);
    await vi.waitFor(() => expect(host.callsOf("plugin:updater|check")).toHaveLength(2));
  });

  it("installs on click, shows the percentage, and offers Retry after a failure", async () => {
    const host = hostWithUpdate();
    let fail!: (reason: string) => void;
    host.handle("plugin:updater|download_and_install", () => {
      progress(host, "Started", { contentLength: 200 });
      progress(host, "Progress", { chunkLength: 50 });
      return new Promise((_, reject) => (fail = reject));
    });
    renderBadge();
    const badge = await screen.findByRole("button", { name: "Update available — install Lirn 0.2.11" });
    expect(badge.textContent).toBe("Update");
    fireEvent.click(badge);
    await screen.findByRole("button", { name: "Installing Lirn 0.2.11, 25 percent complete" });
    expect(screen.getByRole("button").textContent).toBe("25%");
    fireEvent.click(screen.getByRole("button")); // ignored while installing
    expect(host.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
    await act(async () => fail("The download ended before it was complete."));
    const retry = await screen.findByRole("button", { name: "Update failed — retry installing Lirn 0.2.11" });
    expect(retry.textContent).toBe("Retry");
    fireEvent.click(retry);
    await vi.waitFor(() => expect(host.callsOf("plugin:updater|download_and_install")).toHaveLength(2));
  });
});
