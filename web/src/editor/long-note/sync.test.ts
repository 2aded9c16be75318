import { history, undoDepth } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { beginApply, endApply, getCachedContent, useExternalChangeStore } from "../../documents";
import { externalAnnotation, layoutAnnotation } from "./annotations";
import { createCodec } from "./codec";
import { minimalChange } from "../merge/textMapping";
import { attachExternalSync } from "./externalSync";
import { pieceIndexField } from "./pieces";
import { createSaveScheduler } from "./saveScheduler";
import type { SyncOptions } from "./syncOptions";

let path = 0;

function open(fileText: string) {
  const filePath = `/notes/sync-${++path}.md`;
  const codec = createCodec();
  const doc = codec.read(fileText);
  const opts: SyncOptions = { filePath, codec, written: { text: fileText } };
  const saves: string[] = [];
  const scheduler = createSaveScheduler(opts, (t) => saves.push(t));
  const parent = document.createElement("div");
  document.body.appendChild(parent);
  const view = new EditorView({
    parent,
    state: EditorState.create({ doc, extensions: [pieceIndexField, history(), scheduler.extension] }),
  });
  const detach = attachExternalSync(view, opts);
  const close = () => {
    detach();
    scheduler.flush();
    view.destroy();
    parent.remove();
  };
  return { filePath, view, saves, scheduler, close };
}

const publish = (path: string, content: string) =>
  useExternalChangeStore.getState().publishExternalChange(path, { content, mtime: 0, hash: "h" }, [1]);

describe("long-note saving", () => {
  afterEach(() => vi.useRealTimers());

  it("saves the file text 200 ms after the last change, keeping CRLF and the final line end", () => {
    vi.useFakeTimers();
    const note = open("# T\r\n\r\nbody\r\n");
    note.view.dispatch({ changes: { from: note.view.state.doc.length, insert: "!" } });
    vi.advanceTimersByTime(150);
    note.view.dispatch({ changes: { from: note.view.state.doc.length, insert: "?" } });
    vi.advanceTimersByTime(150);
    expect(note.saves).toEqual([]);
    vi.advanceTimersByTime(60);
    expect(note.saves).toEqual(["# T\r\n\r\nbody!?\r\n"]);
    expect(getCachedContent(note.filePath)).toBe("# T\r\n\r\nbody!?\r\n");
    note.close();
  });

  it("writes nothing for layout line ends, external versions or a change back to the written text", () => {
    vi.useFakeTimers();
    const note = open("a\n");
    note.view.dispatch({ changes: { from: 1, insert: "\n" }, annotations: layoutAnnotation.of(true) });
    note.view.dispatch({ changes: { from: 0, insert: "b" }, annotations: externalAnnotation.of(true) });
    vi.advanceTimersByTime(1000);
    note.view.dispatch({ changes: { from: 0, to: 1, insert: "" } });
    note.view.dispatch({ changes: { from: 0, insert: "b" } });
    vi.advanceTimersByTime(1000);
    expect(note.saves).toEqual([]);
    note.close();
  });

  it("waits while a disk version is being applied, and flushes at once on close", () => {
    vi.useFakeTimers();
    const note = open("a");
    beginApply(note.filePath);
    note.view.dispatch({ changes: { from: 1, insert: "b" } });
    vi.advanceTimersByTime(500);
    expect(note.saves).toEqual([]);
    endApply(note.filePath);
    vi.advanceTimersByTime(200);
    expect(note.saves).toEqual(["ab"]);
    note.view.dispatch({ changes: { from: 2, insert: "c" } });
    note.close();
    expect(note.saves).toEqual(["ab", "abc"]);
  });
});

describe("taking in disk versions", () => {
  const settle = () => new Promise((r) => setTimeout(r, 10));

  it("applies one minimal change outside the undo history, with no echo save", async () => {
    const note = open("one\n\ntwo\n\nthree\n");
    const before = note.view.state.doc.line(5);
    const marker = note.view.state.selection;
    publish(note.filePath, "one\n\nTWO\n\nthree\n");
    await settle();
    expect(note.view.state.doc.toString()).toBe("one\n\nTWO\n\nthree");
    expect(note.view.state.doc.line(5).from).toBe(before.from);
    expect(note.view.state.selection.eq(marker)).toBe(true);
    expect(undoDepth(note.view.state)).toBe(0);
    expect(useExternalChangeStore.getState().peekExternal(note.filePath)).toBeUndefined();
    // A save the disk version had scheduled would be written now.
    note.scheduler.flush();
    expect(note.saves).toEqual([]);
    note.close();
  });

  it("changes nothing and saves nothing for a version equal to the open text", async () => {
    const note = open("same\r\n");
    const off = note.view.state.doc;
    publish(note.filePath, "same\r\n");
    await settle();
    const changed = note.view.state.doc !== off;
    expect(changed).toBe(false);
    expect(useExternalChangeStore.getState().peekExternal(note.filePath)).toBeUndefined();
    // A save the disk version had scheduled would be written now.
    note.scheduler.flush();
    expect(note.saves).toEqual([]);
    note.close();
  });

  it("waits for the end of an input-method composition", async () => {
    const note = open("text");
    const composing = vi.spyOn(note.view, "composing", "get").mockReturnValue(true);
    publish(note.filePath, "new text");
    await settle();
    expect(note.view.state.doc.toString()).toBe("text");
    expect(useExternalChangeStore.getState().peekExternal(note.filePath)).toBeDefined();
    composing.mockReturnValue(false);
    note.view.contentDOM.dispatchEvent(new Event("compositionend"));
    await settle();
    expect(note.view.state.doc.toString()).toBe("new text");
    note.close();
  });

  it("finds the single range between common prefix and suffix", () => {
    expect(minimalChange("abcabc", "abXabc")).toEqual({ from: 2, to: 3, insert: "X" });
    expect(minimalChange("aaa", "aaaa")).toEqual({ from: 3, to: 3, insert: "a" });
    expect(minimalChange("abc", "abc")).toBeNull();
    expect(minimalChange("abc", "")).toEqual({ from: 0, to: 3, insert: "" });
  });
});
