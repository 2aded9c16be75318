import { beforeEach, describe, expect, it } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { installFakeNavigator } from "../test/fakeNavigator";
import { libraryPaths, readRecentWorkspaces, touchLibraryEntry } from "../stores/library";
import { useLayoutStore } from "../stores/layout";
import { useWorkspaceStore } from "../stores/workspace";
import { recordActiveWorkspaceForWindow, removeWorkspace, selectWorkspace } from "./libraryActions";

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("removeWorkspace of the shown workspace", () => {
  beforeEach(() => {
    localStorage.setItem("lirn-workspace-library-migrated-v1", "true");
    touchLibraryEntry("/w");
    touchLibraryEntry("/v");
  });

  it.each([
    {
      name: "active tab in another workspace",
      tab: "/v/n.md",
      to: "/workspace",
      search: { path: "/v" },
      view: "workspace",
    },
    { name: "no tabs", tab: null, to: "/", view: "library" },
    { name: "active tab outside every workspace", tab: "/loose/n.md", to: "/documents", view: "library" },
  ])("$name", async ({ tab, to, search, view }) => {
    const host = installFakeHost();
    const nav = installFakeNavigator("/workspace", "/w");
    useWorkspaceStore.getState().loadSession(tab ? [{ filePath: tab, workspacePath: "/w", scrollPosition: 0 }] : [], 0);
    removeWorkspace("/w");
    await flush();
    expect(libraryPaths()).toEqual(["/v"]);
    expect(nav.visits.at(-1)).toEqual(search ? { to, search } : { to });
    expect(useLayoutStore.getState().workspaceSidebarView).toBe(view);
    expect(host.callsOf("clear_active_workspace")).toHaveLength(view === "library" ? 1 : 0);
  });

  it("leaves the route alone for a workspace not shown", () => {
    const nav = installFakeNavigator("/workspace", "/v");
    removeWorkspace("/w");
    expect(nav.visits).toEqual([]);
  });
});

describe("selectWorkspace", () => {
  it("stores and navigates a backslash path with forward slashes", () => {
    installFakeHost("windows");
    const nav = installFakeNavigator();
    selectWorkspace("C:\\Work\\Notes\\");
    expect(nav.visits).toEqual([{ to: "/workspace", search: { path: "C:/Work/Notes" } }]);
    expect(libraryPaths()).toContain("C:/Work/Notes");
    expect(readRecentWorkspaces()[0]!.path).toBe("C:/Work/Notes");
  });
});

describe("recordActiveWorkspaceForWindow", () => {
  it("falls back to register_session_window with the window label", async () => {
    const host = installFakeHost("linux", "main");
    host.handle("register_active_workspace", () => {
      throw "no session";
    });
    await recordActiveWorkspaceForWindow("/w");
    expect(host.callsOf("register_session_window")).toEqual([{ label: "main", path: "/w" }]);
  });
});
