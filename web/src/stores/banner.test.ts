import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dismissBanner, showBanner, updateBanner, useBannerStore } from "./banner";

describe("banners", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const banner = () => useBannerStore.getState().banner;

  it("a done banner dismisses after 2.2 s and is removed 170 ms later", () => {
    showBanner("Saved");
    vi.advanceTimersByTime(2200);
    expect(banner()).toMatchObject({ dismissing: true, dismissReason: "timeout" });
    vi.advanceTimersByTime(170);
    expect(banner()).toBeNull();
  });

  it("updates in place, or shows a new banner for a dismissed id", () => {
    const id = showBanner("Exporting", undefined, { tone: "progress" });
    vi.advanceTimersByTime(10_000);
    expect(updateBanner(id, "Exported")).toBe(id);
    dismissBanner();
    const next = updateBanner(id, "Again");
    expect(next).not.toBe(id);
    expect(banner()).toMatchObject({ id: next, primary: "Again", dismissing: false });
  });

  it("a banner replacing one that fades out is not removed by the old timer", () => {
    showBanner("One");
    dismissBanner();
    showBanner("Two", undefined, { tone: "error" });
    vi.advanceTimersByTime(500);
    expect(banner()?.primary).toBe("Two");
  });
});
