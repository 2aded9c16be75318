import { beforeEach, describe, expect, it } from "vitest";
import { useBannerStore } from "../stores/banner";
import { useOverlayStore } from "../stores/overlay";
import { useWorkspaceStore } from "../stores/workspace";
import { installFakeHost } from "../test/fakeHost";
import { classifyDrop, pagePoint, type DropContext, type InspectedEntry } from "./dropModel";
import { useDropStore } from "./dropStore";
import { createDropController } from "./useFileDrop";

const ctx: DropContext = {
  blockingModalOpen: false,
  transientOverlayOpen: false,
  overActiveEditor: false,
  activeDocumentHasWorkspace: false,
};
const file = (path: string): InspectedEntry => ({ path, kind: "file" });
const dir = (path: string): InspectedEntry => ({ path, kind: "directory" });

describe("drop classification", () => {
  it.each([
    [[dir("/a"), dir("/b")], ctx, "Drop one folder at a time"],
    [[dir("/a"), file("/n.md")], ctx, "Drop one kind of item at a time"],
    [[file("/n.md"), { path: "/gone.md", kind: "missing" }], ctx, "Drop one kind of item at a time"],
    [[file("/p.png")], ctx, "Drop images into an open workspace document"],
    [[{ path: "/gone.md", kind: "missing" }], ctx, "Dropped items are unavailable"],
    [[file("/tool.exe")], ctx, "Lirn opens Markdown and text files"],
    [[file("relative.md")], ctx, "Lirn opens Markdown and text files"],
    [[], ctx, "Lirn opens Markdown and text files"],
    [[file("/n.md")], { ...ctx, blockingModalOpen: true }, "Close this panel before opening dropped items"],
    [[file("/n.md")], ctx, "Open n"],
    [[file("/a.md"), file("/b.txt")], ctx, "Open 2 documents"],
    [[dir("/home/me/Notes")], ctx, "Open Notes as a workspace"],
  ] as const)("%j → %s", (entries, context, label) => {
    const c = classifyDrop(entries as unknown as InspectedEntry[], context);
    expect("label" in c ? c.label : null).toBe(label);
  });

  it("accepts images only over an editor of a workspace note", () => {
    expect(
      classifyDrop([file("/p.png")], { ...ctx, overActiveEditor: true, activeDocumentHasWorkspace: true }),
    ).toEqual({ kind: "images", paths: ["/p.png"] });
  });

  it("turns physical pixels into page points", () => {
    expect(pagePoint({ x: 300, y: 150 }, 2)).toEqual({ x: 150, y: 75 });
    expect(pagePoint({ x: 300, y: 150 }, NaN)).toEqual({ x: 300, y: 150 });
  });
});

describe("drop sessions", () => {
  let files: Map<string, "file" | "directory">;
  const controller = () =>
    createDropController({
      scaleFactor: async () => 1,
      statter: {
        stat: async (p) => {
          const k = files.get(p);
          if (!k) throw "No such file or directory";
          return { isFile: k === "file", isDirectory: k === "directory" };
        },
        exists: async (p) => files.has(p),
      },
    });
  const banner = () => useBannerStore.getState().banner?.primary ?? null;

  beforeEach(() => {
    // The open flow checks each dropped note through the host's file system.
    installFakeHost().handle("plugin:fs|exists", ({ path }) => files.has(String(path)));
    files = new Map([
      ["/w/a.md", "file"],
      ["/w/b.md", "file"],
      ["/x", "directory"],
      ["/y", "directory"],
    ]);
    useDropStore.getState().reset();
    useOverlayStore.getState().closeSettings();
    useBannerStore.setState({ banner: null });
    useWorkspaceStore.getState().loadSession([], -1);
  });

  it("refuses two folders with the banner and returns to idle", async () => {
    const c = controller();
    await c.onEvent({ type: "enter", paths: ["/x", "/y"], position: { x: 1, y: 1 } });
    expect(useDropStore.getState()).toMatchObject({
      phase: "hovering",
      classification: { reason: "multiple-folders" },
    });
    await c.onEvent({ type: "drop", paths: ["/x", "/y"], position: { x: 1, y: 1 } });
    expect(banner()).toBe("Drop one folder at a time");
    expect(useDropStore.getState().phase).toBe("idle");
  });

  it("closes the palette and opens a dropped note", async () => {
    useOverlayStore.getState().toggleCommandPalette();
    const c = controller();
    await c.onEvent({ type: "enter", paths: ["/w/a.md"], position: { x: 1, y: 1 } });
    await c.onEvent({ type: "drop", paths: ["/w/a.md"], position: { x: 1, y: 1 } });
    expect(useOverlayStore.getState().commandPaletteOpen).toBe(false);
    expect(useWorkspaceStore.getState().openTabs.map((t) => t.filePath)).toEqual(["/w/a.md"]);
  });

  it("inspects afresh at drop time", async () => {
    const c = controller();
    await c.onEvent({ type: "enter", paths: ["/w/b.md"], position: { x: 1, y: 1 } });
    expect(useDropStore.getState().classification).toMatchObject({ kind: "documents" });
    files.delete("/w/b.md");
    await c.onEvent({ type: "drop", paths: ["/w/b.md"], position: { x: 1, y: 1 } });
    expect(banner()).toBe("Dropped items are unavailable");
    expect(useWorkspaceStore.getState().openTabs).toHaveLength(0);
  });

  it("cancels on Escape and still takes a later drop as a fresh session", async () => {
    const c = controller();
    await c.onEvent({ type: "enter", paths: ["/w/a.md"], position: { x: 1, y: 1 } });
    c.cancel();
    expect(useDropStore.getState().phase).toBe("idle");
    await c.onEvent({ type: "drop", paths: ["/w/a.md"], position: { x: 1, y: 1 } });
    expect(useWorkspaceStore.getState().openTabs.map((t) => t.filePath)).toEqual(["/w/a.md"]);
  });

  it("refuses every drop while Settings is open", async () => {
    useOverlayStore.getState().openSettings();
    const c = controller();
    await c.onEvent({ type: "drop", paths: ["/w/a.md"], position: { x: 1, y: 1 } });
    expect(banner()).toBe("Close this panel before opening dropped items");
    expect(useWorkspaceStore.getState().openTabs).toHaveLength(0);
  });

  it("refuses store operations for a stale token", () => {
    const s = useDropStore.getState();
    const old = s.begin(["/a"], null);
    const current = useDropStore.getState().begin(["/b"], null);
    expect(useDropStore.getState().resolve(old, { kind: "images", paths: [] })).toBe(false);
    expect(useDropStore.getState().claim(current)).toBe(true);
    expect(useDropStore.getState().updatePoint(current, { x: 0, y: 0 })).toBe(false);
  });
});
