import { afterEach, describe, expect, it } from "vitest";
import { installDropSafety, shouldCancelDrop } from "./guards";
import { registerQuitListener, prepareForQuit, quitSteps } from "../shared/quit";
import { installFakeHost } from "../test/fakeHost";

function dragEvent(target: Element, data: { types: string[]; files?: { name: string; type: string }[] }) {
  const event = new Event("drop", { bubbles: true, cancelable: true }) as DragEvent;
  const files = (data.files ?? []).map((f) => new File([""], f.name, { type: f.type }));
  Object.defineProperty(event, "dataTransfer", { value: { types: data.types, files, items: [] } });
  Object.defineProperty(event, "target", { value: target });
  return event;
}

describe("drop safety", () => {
  document.body.innerHTML = `
    <div class="editor-area__content" data-active="true"><div class="editor-content"><p id="in-editor"></p></div></div>
    <aside id="sidebar"></aside>`;
  const editor = document.getElementById("in-editor")!;
  const sidebar = document.getElementById("sidebar")!;

  it.each([
    {
      name: "PNG on the active editor passes",
      target: editor,
      types: ["Files"],
      files: [{ name: "a.png", type: "image/png" }],
      cancel: false,
    },
    {
      name: "untyped .webp on the editor passes",
      target: editor,
      types: ["Files"],
      files: [{ name: "a.webp", type: "" }],
      cancel: false,
    },
    {
      name: "PNG on the sidebar is cancelled",
      target: sidebar,
      types: ["Files"],
      files: [{ name: "a.png", type: "image/png" }],
      cancel: true,
    },
    {
      name: "a PDF on the editor is cancelled",
      target: editor,
      types: ["Files"],
      files: [{ name: "a.pdf", type: "application/pdf" }],
      cancel: true,
    },
    { name: "a URI list is cancelled", target: editor, types: ["text/uri-list"], cancel: true },
    { name: "plain text passes", target: editor, types: ["text/plain"], cancel: false },
  ])("$name", ({ target, types, files, cancel }) => {
    expect(shouldCancelDrop(dragEvent(target, { types, files }))).toBe(cancel);
  });

  it("stops the event before other listeners, installed once", () => {
    installDropSafety();
    const cleanup = window.__lirnBrowserDropSafetyCleanup__;
    installDropSafety();
    expect(window.__lirnBrowserDropSafetyCleanup__).toBe(cleanup);
    let reached = false;
    const late = () => (reached = true);
    window.addEventListener("drop", late);
    const event = dragEvent(sidebar, { types: ["text/uri-list"] });
    sidebar.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(reached).toBe(false);
    window.removeEventListener("drop", late);
    cleanup?.();
  });
});

describe("quit handshake", () => {
  afterEach(() => {
    quitSteps.flushSaves.length = 0;
  });

  it("the print page registers no quit listener", () => {
    installFakeHost("linux", "pdf-export-3");
    expect(registerQuitListener("/print")).toBeNull();
    expect(registerQuitListener("/workspace")).not.toBeNull();
  });

  it("answers quit_ready even when saving fails, after the flush", async () => {
    const host = installFakeHost();
    const order: string[] = [];
    quitSteps.flushSaves.push(async () => {
      order.push("flush");
      throw new Error("disk full");
    });
    host.handle("quit_ready", () => void order.push("quit_ready"));
    const warn = console.warn;
    console.warn = () => {};
    await prepareForQuit();
    console.warn = warn;
    expect(order).toEqual(["flush", "quit_ready"]);
  });
});

describe("start-up focus guard", () => {
  it("drops focus that lands on a button until the first press, but not on a field", async () => {
    const { installFocusGuard } = await import("./guards");
    document.body.innerHTML = `<button id="b">x</button><input id="i" />`;
    const button = document.getElementById("b") as HTMLButtonElement;
    const input = document.getElementById("i") as HTMLInputElement;
    installFocusGuard();
    button.focus();
    window.dispatchEvent(new Event("focus"));
    expect(document.activeElement).toBe(document.body);
    input.focus();
    window.dispatchEvent(new Event("focus"));
    expect(document.activeElement).toBe(input);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab" }));
    expect(document.documentElement.getAttribute("data-user-input")).toBe("true");
    button.focus();
    window.dispatchEvent(new Event("focus"));
    expect(document.activeElement).toBe(button);
  });
});
