import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { whenIdle } from "./idle";

describe("whenIdle", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it("without an idle callback, waits out the time-out and no less", () => {
    vi.stubGlobal("requestIdleCallback", undefined);
    const run = vi.fn();
    whenIdle(run, 300);
    vi.advanceTimersByTime(299);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run).toHaveBeenCalledOnce();
  });

  it("hands the time-out to the engine's idle callback", () => {
    const asked: IdleRequestOptions[] = [];
    vi.stubGlobal("requestIdleCallback", (cb: IdleRequestCallback, o: IdleRequestOptions) => {
      asked.push(o);
      return setTimeout(() => cb({ didTimeout: true, timeRemaining: () => 0 }), o.timeout);
    });
    vi.stubGlobal("cancelIdleCallback", (id: number) => clearTimeout(id));
    const run = vi.fn();
    whenIdle(run, 300);
    expect(asked).toEqual([{ timeout: 300 }]);
    vi.advanceTimersByTime(300);
    expect(run).toHaveBeenCalledOnce();
  });

  it.each([
    ["without an idle callback", false],
    ["with an idle callback", true],
  ])("cancels %s", (_, native) => {
    if (native) {
      vi.stubGlobal("requestIdleCallback", (cb: IdleRequestCallback, o: IdleRequestOptions) =>
        setTimeout(() => cb({ didTimeout: true, timeRemaining: () => 0 }), o.timeout),
      );
      vi.stubGlobal("cancelIdleCallback", (id: number) => clearTimeout(id));
    } else vi.stubGlobal("requestIdleCallback", undefined);
    const run = vi.fn();
    whenIdle(run, 300)();
    vi.advanceTimersByTime(1000);
    expect(run).not.toHaveBeenCalled();
  });
});
