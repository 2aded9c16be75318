import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { displayKeys, expandShortcutPlaceholders, isCopyPathChord } from "../../shared/keys";
import { useLayoutStore } from "../../stores/layout";
import { useWorkspaceStore } from "../../stores/workspace";
import { menuHandlers, registerMenuListeners } from "../menuEvents";
import { actualSize, nextTextScale, textScaleLabel, useTextSizeLabelStore, zoomIn } from "../../workspace/viewActions";
import { matchScore } from "../../shared/matchScore";
import { actionResults, fileResults } from "./paletteModel";

const ctx = (workspace: string) => ({ workspace, agentBridge: null });

describe("palette ranking", () => {
  beforeEach(() => installFakeHost());

  it.each([
    ["Toggle Sidebar", "side", 60],
    ["Toggle Sidebar", "toggle", 80],
    ["Toggle Sidebar", "toggle sidebar", 100],
    ["Toggle Sidebar", "ggle", 40],
    ["refresh-files", "files", 60],
    ["Toggle Sidebar", "x", 0],
  ])("%j scores %i for %j", (text, query, score) => {
    expect(matchScore(text, query)).toBe(score);
  });

  it("keeps list order between equal scores and weighs keywords at half", () => {
    expect(actionResults("toggle", ctx("/w")).map((r) => r.label)).toEqual(["Toggle Sidebar", "Toggle Theme"]);
    useWorkspaceStore.getState().loadSession([{ filePath: "/w/a.md", workspacePath: "/w", scrollPosition: 0 }], 0);
    const width = actionResults("width", ctx("/w"));
    expect(width.map((r) => r.id)).toEqual(["action:wide-view"]);
  });

  it("lists exactly four actions without a workspace", () => {
    expect(actionResults("", ctx("")).map((r) => r.id)).toEqual([
      "action:toggle-theme",
      "action:add-workspace",
      "action:check-updates",
      "action:settings",
    ]);
  });

  it("lists a recent file that is also in the tree once, with the recency bonus", () => {
    const rows = fileResults(
      "no",
      {
        treeFiles: ["/w/notes.md", "/w/d/no-way.md", "/w/ideas.md"],
        globalRecent: ["/w/notes.md"],
        workspaceRecent: ["/w/ideas.md", "/w/notes.md"],
        workspaces: [{ path: "/x/notebook", name: "notebook" }],
      },
      { openFile: () => {}, selectWorkspace: () => {} },
    );
    expect(rows.map((r) => [r.category, r.label])).toEqual([
      ["workspace", "notebook"],
      ["file", "notes.md"],
      ["file", "no-way.md"],
    ]);
  });
});

describe("key display", () => {
  it("shows words in Ctrl, Alt, Shift order off a Mac", () => {
    installFakeHost("linux");
    expect(displayKeys(["⌘", "⇧", "L"])).toEqual(["Ctrl", "Shift", "L"]);
    expect(displayKeys("⌃⌘P")).toEqual(["Ctrl", "Alt", "P"]);
    expect(displayKeys(["⇧", "⌘", "↵"])).toEqual(["Ctrl", "Shift", "Enter"]);
    expect(expandShortcutPlaceholders("Press {⌘+} or {⌘⇧F}.")).toBe("Press Ctrl+Plus or Ctrl+Shift+F.");
    expect(isCopyPathChord(new KeyboardEvent("keydown", { key: "p", ctrlKey: true, altKey: true }))).toBe(true);
    expect(
      isCopyPathChord(new KeyboardEvent("keydown", { key: "p", ctrlKey: true, altKey: true, metaKey: true })),
    ).toBe(false);
  });

  it("keeps symbols on a Mac", () => {
    installFakeHost("mac");
    expect(displayKeys("⌘⇧L")).toEqual(["⌘", "⇧", "L"]);
    expect(expandShortcutPlaceholders("{⌘+}")).toBe("⌘+");
  });
});

describe("text size", () => {
  it.each([
    [1.3, 1, 1.5],
    [1.3, -1, 1.25],
    [2, 1, 2],
    [0.8, -1, 0.8],
    [1, 1, 1.1],
    [1.25, -1, 1.1],
  ] as const)("from %f by %i gives %f", (from, dir, to) => {
    expect(nextTextScale(from, dir)).toBe(to);
  });

  it("shows the label even when the scale cannot grow", () => {
    installFakeHost();
    useWorkspaceStore.getState().loadSession([{ filePath: "/w/a.md", workspacePath: "/w", scrollPosition: 0 }], 0);
    useLayoutStore.getState().setTextScale("/w/a.md", 2);
    zoomIn();
    expect(useLayoutStore.getState().textScales["/w/a.md"]).toBe(2);
    expect(useTextSizeLabelStore.getState().label).toBe("200%");
    actualSize();
    expect(useTextSizeLabelStore.getState().label).toBe("Actual size");
    expect(textScaleLabel(1.25)).toBe("125%");
  });
});

describe("menu events", () => {
  it("removes every listener when the page unmounts mid-registration", async () => {
    const live = new Set<string>();
    const pending: (() => void)[] = [];
    const listenFn = (event: string) =>
      new Promise<() => void>((resolve) => {
        pending.push(() => {
          live.add(event);
          resolve(() => void live.delete(event));
        });
      });
    const stop = registerMenuListeners(
      menuHandlers("workspace", () => "/w"),
      listenFn as never,
    );
    for (let i = 0; i < 3; i++) {
      await vi.waitFor(() => expect(pending.length).toBe(i + 1));
      pending[i]!();
    }
    await vi.waitFor(() => expect(pending.length).toBe(4));
    stop();
    expect(live.size).toBe(0);
    pending[3]!();
    await Promise.resolve();
    await Promise.resolve();
    expect(live.size).toBe(0);
    expect(pending.length).toBe(4);
  });

  it("registers only the events of the window's kind", () => {
    expect(Object.keys(menuHandlers("picker", () => ""))).toHaveLength(13);
    expect(Object.keys(menuHandlers("document", () => ""))).toHaveLength(20);
    expect(Object.keys(menuHandlers("workspace", () => "/w"))).toHaveLength(22);
  });

  it("turns menu events into the key presses of the keyboard table", () => {
    installFakeHost();
    const seen: string[] = [];
    const onKey = (e: KeyboardEvent) => seen.push(`${e.ctrlKey ? "Ctrl+" : ""}${e.shiftKey ? "Shift+" : ""}${e.key}`);
    window.addEventListener("keydown", onKey);
    const h = menuHandlers("workspace", () => "/w");
    for (const name of ["menu:zoom-in", "menu:new-folder", "menu:settings", "menu:toggle-focus"]) h[name]!(null);
    window.removeEventListener("keydown", onKey);
    expect(seen).toEqual(["Ctrl+=", "Ctrl+Shift+N", "Ctrl+,", "Ctrl+Shift+F"]);
  });

  it("sets the theme only for light or dark", () => {
    const h = menuHandlers("picker", () => "");
    useLayoutStore.getState().setThemeMode("dark");
    const spy = vi.spyOn(useLayoutStore.getState(), "setThemeMode");
    h["menu:set-theme"]!("dark");
    h["menu:set-theme"]!("blue");
    expect(spy).not.toHaveBeenCalled();
    h["menu:set-theme"]!("light");
    expect(useLayoutStore.getState().themeMode).toBe("light");
  });
});
