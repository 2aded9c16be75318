import { describe, expect, it } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { openDocumentsWithDependencies, type Navigation, type OpenDependencies } from "./openDocuments";
import { relativeLinkPath, resolveAgainst } from "./links";

function deps(files: string[], over: Partial<OpenDependencies> = {}) {
  const tabs: { filePath: string; workspacePath: string }[] = [];
  const log = { banners: [] as string[], forgotten: [] as string[], navigations: [] as Navigation[] };
  const d: OpenDependencies = {
    pathExists: async (p) => files.includes(p),
    openTabs: () => tabs,
    workspacePaths: () => ["/w", "/w/deep"],
    openFile: (path, workspace) => {
      if (!tabs.some((t) => t.filePath === path)) tabs.push({ filePath: path, workspacePath: workspace });
    },
    forgetRecentFile: (p) => void log.forgotten.push(p),
    showBanner: (a, b) => void log.banners.push(`${a}: ${b}`),
    pathname: () => "/",
    shownWorkspace: () => "",
    navigate: (n) => void log.navigations.push(n),
    ...over,
  };
  return { d, tabs, log };
}

describe("opening documents", () => {
  it("one tab per file however the path is spelled; kinds and bad paths filtered", async () => {
    installFakeHost();
    const { d, tabs } = deps(["/w/a.md", "/w/b.txt"]);
    const result = await openDocumentsWithDependencies(
      ["/w/a.md", "/w/./a.md", "//w/a.md", "relative.md", "/w/pic.png", "/w/\0x.md", "/", "/w/b.txt"],
      d,
    );
    expect(result.opened).toEqual(["/w/a.md", "/w/b.txt"]);
    expect(tabs.map((t) => t.filePath)).toEqual(["/w/a.md", "/w/b.txt"]);
    await openDocumentsWithDependencies(["/w/sub/../a.md"], d);
    expect(tabs).toHaveLength(2);
  });

  it("on Linux a different case is a different file", async () => {
    installFakeHost("linux");
    const { d, tabs } = deps(["/w/a.md", "/w/A.md"]);
    await openDocumentsWithDependencies(["/w/a.md", "/w/A.md"], d);
    expect(tabs).toHaveLength(2);
  });

  it("missing and unavailable files get their banners; the rest still opens", async () => {
    installFakeHost();
    const { d, log } = deps(["/w/ok.md"], {
      pathExists: async (p) => {
        if (p === "/w/locked.md") throw "EACCES";
        return p === "/w/ok.md";
      },
    });
    const result = await openDocumentsWithDependencies(["/w/gone.md", "/w/locked.md", "/w/ok.md"], d);
    expect(result).toMatchObject({ opened: ["/w/ok.md"], missing: ["/w/gone.md"], unavailable: ["/w/locked.md"] });
    expect(log.banners).toEqual(["File not found: /w/gone.md", "File unavailable: /w/locked.md"]);
    expect(log.forgotten).toEqual(["/w/gone.md"]);
  });

  it.each([
    ["/w/deep/n.md", "/", "", { to: "/workspace", workspace: "/w/deep" }],
    ["/w/n.md", "/workspace", "/w", null],
    ["/w/n.md", "/workspace", "/other", { to: "/workspace", workspace: "/w" }],
    ["/loose/n.md", "/", "", { to: "/documents" }],
    ["/loose/n.md", "/documents", "", null],
    ["/loose/n.md", "/workspace", "/w", null],
    ["/loose/n.md", "/settings", "", { to: "/documents" }],
  ])("%s from %s (%s) navigates to %j", async (path, route, shown, navigation) => {
    installFakeHost();
    const { d, log } = deps([path], { pathname: () => route, shownWorkspace: () => shown });
    const result = await openDocumentsWithDependencies([path], d);
    expect(result.navigation).toEqual(navigation);
    expect(log.navigations).toEqual(navigation ? [navigation] : []);
  });
});

describe("relative note links", () => {
  it.each([
    ["other.md", "other.md"],
    ["  sub/My%20Note.MD#part ", "sub/My Note.MD"],
    ["../up.txt?x=1", "../up.txt"],
    ["notes.mkd", "notes.mkd"],
    ["#heading", null],
    ["/abs.md", null],
    ["\\\\server\\x.md", null],
    ["https://x.org/a.md", null],
    ["file:a.md", null],
    ["image.png", null],
    ["%2Fescaped.md", null],
    ["bad%zz.md", null],
    ["nul%00.md", null],
    ["", null],
  ])("%j → %j", (target, path) => {
    expect(relativeLinkPath(target)).toBe(path);
  });

  it("browser documents follow only md, markdown and mdown", () => {
    expect(relativeLinkPath("a.txt", true)).toBeNull();
    expect(relativeLinkPath("a.mdown", true)).toBe("a.mdown");
  });

  it("resolves against the current file's folder without leaving the root", () => {
    expect(resolveAgainst("/w/sub/n.md", "../a/./b.md")).toBe("/w/a/b.md");
    expect(resolveAgainst("/n.md", "../../x.md")).toBe("/x.md");
  });
});

describe("following a note link in the desktop", () => {
  it("checks the resolved path natively, opens another note, and reports a missing one", async () => {
    const { openLinkedFile } = await import("./links");
    const { useBannerStore } = await import("../stores/banner");
    const { useWorkspaceStore } = await import("../stores/workspace");
    const host = installFakeHost();
    host.handle("plugin:fs|exists", () => true);
    host.handle("resolve_markdown_link", ({ targetPath }) => (targetPath === "/w/gone.md" ? null : targetPath));
    useWorkspaceStore.getState().loadSession([], -1);
    expect(await openLinkedFile("sub/../other.md#top", "/w/n.md")).toBe(true);
    expect(host.callsOf("resolve_markdown_link")).toEqual([{ targetPath: "/w/other.md" }]);
    expect(useWorkspaceStore.getState().openTabs.map((t) => t.filePath)).toEqual(["/w/other.md"]);
    await openLinkedFile("gone.md", "/w/n.md");
    expect(useBannerStore.getState().banner).toMatchObject({ primary: "Linked file not found", secondary: "gone.md" });
    await openLinkedFile("n.md", "/w/n.md");
    expect(useWorkspaceStore.getState().openTabs).toHaveLength(1);
    expect(await openLinkedFile("#heading", "/w/n.md")).toBe(false);
    await openLinkedFile("https://example.org", "/w/n.md");
    expect(host.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://example.org" }]);
  });
});
