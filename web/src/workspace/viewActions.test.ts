import { afterEach, describe, expect, it, vi } from "vitest";
import { useFocusModeStore } from "../stores/overlay";
import { useWorkspaceStore } from "../stores/workspace";
import { installFakeHost } from "../test/fakeHost";
import { enterFocusMode, exitFocusMode } from "./viewActions";

describe("focus mode", () => {
  afterEach(() => {
    exitFocusMode();
    vi.useRealTimers();
  });

  it("goes idle after 2 s without the pointer in full screen, and ends with the last tab", async () => {
    vi.useFakeTimers();
    const host = installFakeHost();
    host.handle("plugin:window|is_fullscreen", () => true);
    useWorkspaceStore.getState().loadSession([{ filePath: "/w/a.md", workspacePath: "/w", scrollPosition: 0 }], 0);
    expect(enterFocusMode()).toBe(true);
    await vi.advanceTimersByTimeAsync(1999);
    expect(useFocusModeStore.getState().idle).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(useFocusModeStore.getState().idle).toBe(true);
    window.dispatchEvent(new Event("pointermove"));
    expect(useFocusModeStore.getState().idle).toBe(false);

    useWorkspaceStore.getState().closeTab(0);
    expect(useFocusModeStore.getState().active).toBe(false);
  });

  it("is refused without an active tab", () => {
    installFakeHost();
    useWorkspaceStore.getState().loadSession([], -1);
    expect(enterFocusMode()).toBe(false);
    expect(useFocusModeStore.getState().active).toBe(false);
  });
});
