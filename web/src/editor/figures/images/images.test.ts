import { NodeSelection } from "@milkdown/kit/prose/state";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { createActiveViewPlugin } from "../../activeEditorView";
import { serializeWhole } from "../../markdown/serialize";
import { openNote, type OpenNote } from "../../test/openNote";
import { insertPastedImage } from "./imagePaste";
import { imageDropTargetAt } from "./imageTargets";
import { materializeImageFile, openImageInsertPopover } from "./imageInsertPopover";

let open: OpenNote | null = null;
let host: FakeHost | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
  host?.remove();
  host = null;
});

const settle = () => new Promise((r) => setTimeout(r, 20));

function fakeFiles(existing: string[]) {
  const files = new Set(existing);
  host = installFakeHost();
  host.handle("plugin:fs|mkdir", () => null);
  host.handle("plugin:fs|exists", (a) => files.has(String(a.path)));
  host.handle("plugin:fs|write_file", (a) => {
    files.add(String(a.path));
    return null;
  });
  host.handle("plugin:fs|copy_file", (a) => {
    if (!String(a.fromPath).startsWith("/")) throw new Error("unreadable");
    files.add(String(a.toPath));
    return null;
  });
  host.handle("allow_document_assets", (a) => a.workspacePath ?? "/");
  host.handle("resolve_local_image", (a) => a.targetPath);
  return files;
}

describe("images in the rich editor", () => {
  it("a pasted screenshot in a subfolder note lands in assets under a free name, linked relatively", async () => {
    const files = fakeFiles(["/w/assets/shot.png"]);
    open = await openNote("Text\n", () => [
      createActiveViewPlugin({ filePath: "/w/sub/note.md", workspacePath: "/w" }),
    ]);
    const file = new File([new Uint8Array([137, 80, 78, 71])], "Shot.png", { type: "image/png" });
    await insertPastedImage(open.view, file, "/w", "/w/sub/note.md");
    expect(files.has("/w/assets/shot-2.png")).toBe(true);
    expect(host!.callsOf("plugin:fs|write_file")[0]).toMatchObject({
      path: "/w/assets/shot-2.png",
      contents: [137, 80, 78, 71],
      createNew: true,
    });
    expect(serializeWhole(open.ctx, open.view.state.doc)).toBe("![shot-2](../assets/shot-2.png)Text\n");
  });

  it.each([
    ["![a](../../etc/x.png)", "Image unavailable outside its document folder: a"],
    ["![](javascript:alert(1))", "Image blocked — unsupported or unsafe source"],
  ])("%s shows its placeholder", async (md, text) => {
    fakeFiles([]);
    open = await openNote(md + "\n", () => [createActiveViewPlugin({ filePath: "/w/note.md", workspacePath: "/w" })]);
    await settle();
    expect(open.view.dom.querySelector(".lirn-image--error")!.textContent).toBe(text);
  });

  it("a local image inside the workspace loads through the asset scheme after the native check", async () => {
    fakeFiles([]);
    open = await openNote("![Plan](img/plan%20a.png)\n", () => [
      createActiveViewPlugin({ filePath: "/w/notes/n.md", workspacePath: "/w" }),
    ]);
    await settle();
    // The note's workspace is allowed for the asset scheme first.
    expect(host!.callsOf("allow_document_assets")).toEqual([{ documentPath: "/w/notes/n.md", workspacePath: "/w" }]);
    expect(host!.callsOf("resolve_local_image")).toEqual([
      { resourceRoot: "/w", targetPath: "/w/notes/img/plan a.png" },
    ]);
    expect(open.view.dom.querySelector(".lirn-image img")!.getAttribute("src")).toBe(
      "asset://localhost/w/notes/img/plan%20a.png",
    );
    expect(open.view.dom.querySelector(".lirn-image__caption")!.textContent).toBe("Plan");
  });
});

describe("dropped image files", () => {
  it("land at the drop point: outside files copied into assets under free names, workspace files linked, others skipped", async () => {
    const files = fakeFiles(["/w/assets/photo.png"]);
    open = await openNote("Before\n\nAfter\n", () => [
      createActiveViewPlugin({ filePath: "/w/sub/note.md", workspacePath: "/w" }),
    ]);
    const view = open.view;
    const pane = document.createElement("div");
    pane.className = "editor-area__content";
    pane.setAttribute("data-active", "true");
    view.dom.parentElement!.replaceWith(pane);
    pane.append(view.dom.parentElement ?? view.dom);
    await settle();
    const paragraph = view.dom.querySelector("p")!;
    const original = document.elementFromPoint;
    document.elementFromPoint = () => paragraph;
    try {
      const target = imageDropTargetAt({ x: 5, y: 5 });
      expect(target).toMatchObject({ filePath: "/w/sub/note.md", workspacePath: "/w" });
      // The place under the pointer: the end of "Before".
      view.posAtCoords = (at) => (at.left === 5 && at.top === 5 ? { pos: 7, inside: -1, affinity: 0 as const } : null);
      const count = await target!.insertImages(["/home/me/Photo.PNG", "/w/pics/a.png", "/home/me/notes.txt"], {
        x: 5,
        y: 5,
      });
      expect(count).toBe(2);
    } finally {
      document.elementFromPoint = original;
    }
    expect(host!.callsOf("plugin:fs|copy_file")).toEqual([
      { fromPath: "/home/me/Photo.PNG", toPath: "/w/assets/photo-2.png" },
    ]);
    expect(files.has("/w/assets/photo-2.png")).toBe(true);
    expect(serializeWhole(open.ctx, view.state.doc)).toBe(
      "Before![photo-2](../assets/photo-2.png)![a](../pics/a.png)\n\nAfter\n",
    );
  });

  it("a note without a workspace takes no drop", async () => {
    fakeFiles([]);
    open = await openNote("Text\n", () => [createActiveViewPlugin({ filePath: "/d/note.md", workspacePath: "" })]);
    await settle();
    const original = document.elementFromPoint;
    document.elementFromPoint = () => open!.view.dom.querySelector("p");
    try {
      expect(imageDropTargetAt({ x: 1, y: 1 })).toBeNull();
    } finally {
      document.elementFromPoint = original;
    }
  });
});

describe("image toolbar", () => {
  it("selecting an image shows Alt and Open; Enter saves the trimmed alt text", async () => {
    fakeFiles([]);
    open = await openNote("![old](https://x.test/a.png)\n");
    const view = open.view;
    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, 1)));
    const bar = view.dom.querySelector(".lirn-image-toolbar")!;
    expect([...bar.querySelectorAll("button")].map((b) => b.getAttribute("aria-label"))).toEqual([
      "Edit alt text",
      "Open source",
    ]);
    bar.querySelector<HTMLButtonElement>('[aria-label="Edit alt text"]')!.click();
    const input = view.dom.querySelector<HTMLInputElement>(".lirn-image-toolbar__alt")!;
    input.value = "  new alt  ";
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    expect(serializeWhole(open.ctx, view.state.doc)).toBe("![new alt](https://x.test/a.png)\n");
    expect(view.state.selection).toBeInstanceOf(NodeSelection);
    view.dom.querySelector<HTMLButtonElement>('[aria-label="Open source"]')!.click();
    expect(host!.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://x.test/a.png" }]);
  });
});

describe("image insertion pop-up", () => {
  it("From URL refuses other schemes and inserts an http(s) image with its alt text", async () => {
    fakeFiles([]);
    open = await openNote("Text\n");
    openImageInsertPopover(open.view, 1, "/w/note.md", "/w");
    const labels = [...document.querySelectorAll(".image-insert__choice-label")].map((e) => e.textContent);
    expect(labels).toEqual(["From file", "From URL"]);
    document.querySelectorAll<HTMLButtonElement>(".image-insert__choice")[1]!.click();
    const url = document.querySelector<HTMLInputElement>(".image-insert__url")!;
    const insert = document.querySelector<HTMLButtonElement>(".image-insert__insert")!;
    expect(insert.disabled).toBe(true);
    url.value = "ftp://x.test/a.png";
    url.dispatchEvent(new Event("input"));
    insert.click();
    expect(document.querySelector(".image-insert__error")!.textContent).toBe("Enter a valid http(s) image URL.");
    url.value = "https://x.test/a.png";
    document.querySelector<HTMLInputElement>(".image-insert__alt")!.value = "Logo";
    insert.click();
    expect(document.querySelector(".image-insert")).toBeNull();
    expect(serializeWhole(open.ctx, open.view.state.doc)).toBe("![Logo](https://x.test/a.png)Text\n");
  });

  it("a chosen file inside the workspace is linked in place, one outside is copied into assets", async () => {
    fakeFiles(["/w/assets/photo.jpg"]);
    expect(await materializeImageFile("/w/pics/a.png", "/w/note.md", "/w")).toBe("/w/pics/a.png");
    expect(await materializeImageFile("/home/me/Photo.JPG", "/w/note.md", "/w")).toBe("/w/assets/photo-2.jpg");
    expect(host!.callsOf("plugin:fs|copy_file")).toEqual([
      { fromPath: "/home/me/Photo.JPG", toPath: "/w/assets/photo-2.jpg" },
    ]);
    await expect(materializeImageFile("/home/me/a.bmp", "/w/note.md", "/w")).rejects.toThrow();
  });
});
