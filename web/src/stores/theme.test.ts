import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { useLayoutStore } from "./layout";
import {
  applyThemeMode,
  nativeAppearanceBeforeReveal,
  resetThemeStateForTests,
  rootBackgroundForPath,
  startThemeSync,
} from "./theme";
import { useBrowserThemeStore } from "./browserTheme";

const root = document.documentElement;
const tick = () => new Promise((r) => setTimeout(r, 0));

describe("theme", () => {
  beforeEach(() => {
    resetThemeStateForTests();
    root.removeAttribute("data-theme");
    root.removeAttribute("data-platform");
    root.removeAttribute("data-backdrop");
    useLayoutStore.getState().setThemeMode("light");
  });

  it("applies a peer's dark, stores it, tells native; its own mode changes nothing", async () => {
    const host = installFakeHost();
    applyThemeMode("light", "/");
    await new Promise((r) => setTimeout(r, 80));
    const stop = startThemeSync();
    host.calls.length = 0;
    host.fire("theme:sync", "light");
    host.fire("theme:sync", "sepia");
    await tick();
    expect(host.calls).toEqual([]);
    host.fire("theme:sync", "dark");
    await tick();
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(useLayoutStore.getState().themeMode).toBe("dark");
    expect(JSON.parse(localStorage.getItem("lirn-layout")!).state.themeMode).toBe("dark");
    // the stored change is passed on once; peers that already have it ignore it
    expect(host.callsOf("plugin:event|emit")).toEqual([{ event: "theme:sync", payload: "dark" }]);
    await vi.waitFor(() => expect(host.callsOf("set_workspace_appearance")).toEqual([{ dark: true }]));
    stop();
  });

  it("tells native once before the reveal when the page already has the stored theme", async () => {
    const host = installFakeHost();
    root.setAttribute("data-theme", "light");
    await nativeAppearanceBeforeReveal();
    await nativeAppearanceBeforeReveal();
    applyThemeMode("light", "/");
    expect(host.callsOf("set_workspace_appearance")).toEqual([{ dark: false }]);
  });

  it.each([
    { platform: "linux", backdrop: null, mode: "dark", path: "/workspace", bg: "#141417" },
    { platform: "linux", backdrop: null, mode: "light", path: "/documents", bg: "#e9e9ec" },
    { platform: "windows", backdrop: "mica", mode: "dark", path: "/workspace", bg: "transparent" },
    { platform: "mac", backdrop: null, mode: "light", path: "/workspace", bg: "transparent" },
    { platform: "linux", backdrop: null, mode: "dark", path: "/", bg: "#08090b" },
    { platform: "linux", backdrop: null, mode: "light", path: "/print", bg: "#fafafa" },
  ] as const)("root background $platform $backdrop $mode $path", ({ platform, backdrop, mode, path, bg }) => {
    installFakeHost(platform);
    if (backdrop) root.setAttribute("data-backdrop", backdrop);
    expect(rootBackgroundForPath(mode, path)).toBe(bg);
  });

  it("keeps the browser page's theme apart from the desktop keys", () => {
    useBrowserThemeStore.getState().setThemeMode("dark", "/d/abc");
    expect(localStorage.getItem("lirn-browser-theme")).toBe("dark");
    expect(JSON.parse(localStorage.getItem("lirn-layout")!).state.themeMode).toBe("light");
    expect(useLayoutStore.getState().themeMode).toBe("light");
  });
});
