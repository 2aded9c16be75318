import { beforeEach, describe, expect, it } from "vitest";
import { createLayoutStore, LAYOUT_KEY } from "./layout";
import { clampActiveIndex, sanitiseTabs } from "./tabRecords";
import {
  LIBRARY_KEY,
  LIBRARY_MIGRATED_KEY,
  libraryParent,
  readLibrary,
  removeLibraryEntry,
  RECENT_WORKSPACES_KEY,
} from "./library";
import { absorbRecentFilesUnder, otherRecentFiles, recordFileOpen } from "./recentFiles";
import { useOverlayStore } from "./overlay";

function loadLayout(state: unknown, version: number) {
  localStorage.setItem(LAYOUT_KEY, JSON.stringify({ state, version }));
  return createLayoutStore().getState();
}

describe("layout store", () => {
  it.each([
    { name: "v3 240 becomes 260", state: { sidebarWidth: 240 }, version: 3, width: 260 },
    { name: "v5 240 stays", state: { sidebarWidth: 240 }, version: 5, width: 240 },
    { name: "900 clamps to 400", state: { sidebarWidth: 900 }, version: 7, width: 400 },
    { name: "100 clamps to 220 in migration", state: { sidebarWidth: 100 }, version: 2, width: 220 },
    { name: "non-number keeps default", state: { sidebarWidth: "wide" }, version: 7, width: 260 },
    { name: "a newer version migrates", state: { sidebarWidth: 240 }, version: 9, width: 240 },
  ])("width: $name", ({ state, version, width }) => {
    expect(loadLayout(state, version).sidebarWidth).toBe(width);
  });

  it("migrates themeMode by version", () => {
    // jsdom reports no dark preference, so the system theme is light.
    expect(loadLayout({ themeMode: "auto" }, 1).themeMode).toBe("light");
    expect(loadLayout({}, 1).themeMode).toBe("light");
    expect(loadLayout({ themeMode: "dark" }, 1).themeMode).toBe("dark");
    // v6 "auto" is dropped: the default (system) applies
    expect(loadLayout({ themeMode: "auto" }, 6).themeMode).toBe("light");
    expect(loadLayout({ themeMode: "dark", extra: 1 }, 6)).not.toHaveProperty("extra");
  });

  it("tolerates unparsable storage", () => {
    localStorage.setItem(LAYOUT_KEY, "{not json");
    expect(createLayoutStore().getState().sidebarWidth).toBe(260);
  });

  it("keeps text scales to allowed values and the newest 300", () => {
    const store = createLayoutStore();
    store.getState().setTextScale("/a.md", 1.25);
    store.getState().setTextScale("/a.md", 1.3);
    expect(store.getState().textScales["/a.md"]).toBe(1.25);
    store.getState().setTextScale("/a.md", 1);
    expect(store.getState().textScales).toEqual({});
    for (let i = 0; i <= 300; i++) store.getState().setTextScale(`/f${i}.md`, 2);
    const keys = Object.keys(store.getState().textScales);
    expect(keys).toHaveLength(300);
    expect(keys[0]).toBe("/f1.md");
    const stored = JSON.parse(localStorage.getItem(LAYOUT_KEY)!);
    expect(stored.version).toBe(7);
    expect(Object.keys(stored.state.textScales)).toHaveLength(300);
    expect(stored.state).not.toHaveProperty("sidebarOpen");
  });

  it("clamps and resets the sidebar width on set", () => {
    const store = createLayoutStore();
    store.getState().setSidebarWidth(1000);
    expect(store.getState().sidebarWidth).toBe(400);
    store.getState().resetSidebarWidth();
    expect(store.getState().sidebarWidth).toBe(260);
  });
});

describe("tab records", () => {
  it.each([
    [7, 3, 2],
    [-2, 3, 0],
    [Number.NaN, 3, 0],
    ["1", 3, 0],
    [1, 3, 1],
    [0, 0, -1],
  ])("activeTabIndex %s with %s tabs -> %s", (index, count, expected) => {
    expect(clampActiveIndex(index, count)).toBe(expected);
  });

  it("drops unusable entries and recomputes owners and numbers", () => {
    const tabs = sanitiseTabs(
      [
        {
          filePath: "/w/a.md",
          workspacePath: "/stale",
          scrollPosition: -5,
          cursorPosition: Infinity,
          progressPercent: 140,
        },
        { filePath: "" },
        "junk",
        { filePath: "/other/b.md", workspacePath: "/other", scrollPosition: 12, cursorPosition: 3 },
      ],
      "",
      ["/w"],
    );
    expect(tabs).toEqual([
      { filePath: "/w/a.md", workspacePath: "/w", scrollPosition: 0, progressPercent: 100 },
      { filePath: "/other/b.md", workspacePath: "/other", scrollPosition: 12, cursorPosition: 3 },
    ]);
  });
});

describe("workspace library", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ["/home/ana/Notes", "~"],
    ["/home/ana/work/Notes", "~/work"],
    ["/Users/ana/Notes", "~"],
    ["/srv/notes", "/srv"],
    ["/notes", ""],
  ])("parent of %s is %s", (path, parent) => {
    expect(libraryParent(path)).toBe(parent);
  });

  it("seeds from recent workspaces exactly once", () => {
    localStorage.setItem(
      RECENT_WORKSPACES_KEY,
      JSON.stringify([
        { path: "/a", lastOpened: 1 },
        { path: "/b/", lastOpened: 3 },
        { path: "/c", lastOpened: 2 },
      ]),
    );
    expect(readLibrary().map((e) => [e.path, e.addedAt])).toEqual([
      ["/b", 3],
      ["/c", 2],
      ["/a", 1],
    ]);
    expect(localStorage.getItem(LIBRARY_MIGRATED_KEY)).toBe("true");
    for (const e of readLibrary()) removeLibraryEntry(e.path);
    expect(readLibrary()).toEqual([]);
  });

  it("drops malformed entries and recomputes names", () => {
    localStorage.setItem(LIBRARY_MIGRATED_KEY, "true");
    localStorage.setItem(
      LIBRARY_KEY,
      JSON.stringify([
        { path: "/home/x/Notes/", name: "wrong", addedAt: 1, lastOpened: 2 },
        { path: 5 },
        { path: "/y", addedAt: "1", lastOpened: 2 },
      ]),
    );
    expect(readLibrary()).toEqual([{ path: "/home/x/Notes", name: "Notes", parent: "~", addedAt: 1, lastOpened: 2 }]);
  });
});

describe("recent files", () => {
  it("absorbed files leave Other files until opened without a workspace", () => {
    recordFileOpen("", "/loose/a.md");
    recordFileOpen("", "/work/notes/b.md");
    expect(otherRecentFiles()).toEqual(["/work/notes/b.md", "/loose/a.md"]);
    recordFileOpen("/work/notes", "/work/notes/b.md");
    expect(otherRecentFiles()).toEqual(["/loose/a.md"]);
    absorbRecentFilesUnder(["/loose"]);
    expect(otherRecentFiles()).toEqual([]);
    recordFileOpen("", "/loose/a.md");
    expect(otherRecentFiles()).toEqual(["/loose/a.md"]);
  });
});

describe("overlays", () => {
  it("keeps the four overlays mutually exclusive", () => {
    const s = useOverlayStore.getState;
    s().openSettings("useInAgent");
    s().toggleCommandPalette();
    expect(s()).toMatchObject({ settingsOpen: false, settingsTarget: "defaultMarkdown", commandPaletteOpen: true });
    s().toggleCommandPaletteFiles();
    expect(s()).toMatchObject({ commandPaletteOpen: true, commandPaletteMode: "files" });
    s().toggleCommandPaletteFiles();
    expect(s().commandPaletteOpen).toBe(false);
  });
});
