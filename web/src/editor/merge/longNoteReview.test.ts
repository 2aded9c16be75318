// The merge review in a real CodeMirror view over the real save engine.
import { history, redo, undo } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { autoSaver, clearBaseline, registerBaseline, releaseSaves, setCachedContent, useExternalChangeStore, useSaveStatusStore } from "../../documents";
import { installFakeHost } from "../../test/fakeHost";
import { installMemoryFs } from "../../test/memoryFs";
import { useConflictReviewStore } from "../conflict/reviewStore";
import { createCodec } from "../long-note/codec";
import { lineReviewField, longNoteReview } from "./longNoteReview";
import { readLongNoteText } from "./longNoteSlot";
import { MARKER_END, MARKER_NEW, MARKER_YOURS } from "./markers";

const NOTE = "/w/long.md";
const tick = () => new Promise((r) => setTimeout(r, 0));
const lines = (n: number, f: (i: number) => string = (i) => `Line ${i}.`) => Array.from({ length: n }, (_, i) => f(i + 1)).join("\n\n") + "\n";

let views: EditorView[] = [];

beforeEach(() => {
  clearBaseline(NOTE);
  releaseSaves(NOTE, { discard: true });
  useSaveStatusStore.setState({ failedFiles: {}, conflicts: {}, pulsing: false, lastSavedAt: null });
  useExternalChangeStore.setState({ pendingExternal: {}, changedFiles: {} });
  useConflictReviewStore.setState({ notices: {}, actions: {}, cards: {}, cardFocus: {} });
});

afterEach(async () => {
  for (const v of views) v.destroy();
  views = [];
  await autoSaver.flush();
});

async function open(initial: string, disk = installMemoryFs(installFakeHost(), { [NOTE]: initial })) {
  setCachedContent(NOTE, initial);
  await registerBaseline(NOTE, initial);
  const codec = createCodec();
  const doc = codec.read(initial);
  const save = (t: string) => {
    setCachedContent(NOTE, t);
    autoSaver.save(NOTE, t);
  };
  const host = {
    filePath: NOTE,
    getYaml: () => codec.yaml,
    setYaml: (yaml: string) => void (codec.yaml = yaml),
    write: (d: string) => codec.write(d),
    fileText: () => codec.write(view.state.doc.toString()),
    save,
    read: readLongNoteText,
  };
  const view: EditorView = new EditorView({
    parent: document.body.appendChild(document.createElement("div")),
    state: EditorState.create({
      doc,
      extensions: [history(), longNoteReview(host), EditorView.updateListener.of((u) => u.docChanged && save(host.fileText()))],
    }),
  });
  views.push(view);
  await tick();
  const typeAfter = (anchor: string, text: string) => {
    const at = view.state.doc.toString().indexOf(anchor) + anchor.length;
    view.dispatch({ changes: { from: at, insert: text }, userEvent: "input.type" });
  };
  const outside = async (theirs: string) => {
    disk.external(NOTE, theirs);
    await autoSaver.flush();
    expect(useSaveStatusStore.getState().getConflict(NOTE)).toBeDefined();
    await tick();
  };
  const notice = () => useConflictReviewStore.getState().notices[NOTE];
  const actions = () => useConflictReviewStore.getState().actions[NOTE]!;
  const text = () => view.state.doc.toString();
  return { disk, view, typeAfter, outside, notice, actions, text };
}

describe("long-note merge review", () => {
  it("merges disjoint edits outside the undo history; the notice's Undo restores the line", async () => {
    const n = await open(lines(8));
    n.typeAfter("Line 7.", " Mine.");
    await n.outside(lines(8).replace("Line 3.", "Line 3, theirs."));
    expect(n.text()).toContain("Line 3, theirs.");
    expect(n.text()).toContain("Line 7. Mine.");
    expect(n.notice()).toEqual({ phase: "merged", undoable: true });
    n.actions().undoMerge();
    expect(n.text()).toBe(lines(8).replace("Line 7.", "Line 7. Mine.").trimEnd());

    n.view.destroy();
    views = views.filter((v) => v !== n.view);
    clearBaseline(NOTE);
    const m = await open(lines(8));
    m.typeAfter("Line 7.", " Mine.");
    await m.outside(lines(8).replace("Line 3.", "Line 3, theirs."));
    undo(m.view);
    expect(m.text()).toBe(lines(8).replace("Line 3.", "Line 3, theirs.").trimEnd());
    expect(m.notice()).toEqual({ phase: "merged", undoable: false });
  });

  it("the same line changed on both sides is a place; Keep all mine leaves the text and saves it", async () => {
    const n = await open(lines(4));
    n.typeAfter("Line 2.", " Mine.");
    n.typeAfter("Line 4.", " Mine too.");
    await n.outside(lines(4).replace("Line 2.", "Line 2, theirs.").replace("Line 4.", "Line 4, theirs."));
    expect(n.notice()).toEqual({ phase: "reviewing", count: 2, index: 0, paragraphs: true });
    const before = n.text();
    n.actions().chooseAll("mine");
    expect(n.text()).toBe(before);
    expect(n.notice()).toEqual({ phase: "settled", count: 2 });
    await autoSaver.flush();
    expect(n.disk.files.get(NOTE)).toBe(before + "\n");
  });

  it("undo of a decision re-opens the place and redo decides it again", async () => {
    const n = await open(lines(3));
    n.typeAfter("Line 2.", " Mine.");
    await n.outside(lines(3).replace("Line 2.", "Line 2, theirs."));
    const id = n.view.state.field(lineReviewField).places[0]!.id;
    n.actions().choose(id, "theirs");
    expect(n.text()).toContain("Line 2, theirs.");
    undo(n.view);
    await tick();
    expect(n.text()).toContain("Line 2. Mine.");
    expect(n.view.state.field(lineReviewField).places.map((p) => p.id)).toEqual([id]);
    expect(n.notice()?.phase).toBe("reviewing");
    redo(n.view);
    await tick();
    expect(n.text()).toContain("Line 2, theirs.");
    expect(n.view.state.field(lineReviewField).places).toEqual([]);
  });

  it("keep-both writes the markers; reopening resumes; deciding leaves no markers", async () => {
    const n = await open(lines(3));
    n.typeAfter("Line 2.", " Mine.");
    await n.outside(lines(3).replace("Line 2.", "Line 2, theirs."));
    n.actions().keepBoth();
    await autoSaver.flush();
    const kept = n.disk.files.get(NOTE)!;
    expect(kept).toBe(["Line 1.", MARKER_YOURS, "Line 2. Mine.", MARKER_NEW, "Line 2, theirs.", MARKER_END, "Line 3."].join("\n\n") + "\n");

    n.view.destroy();
    views = views.filter((v) => v !== n.view);
    clearBaseline(NOTE);
    const again = await open(kept, n.disk);
    expect(again.text()).toBe(lines(3).replace("Line 2.", "Line 2. Mine.").trimEnd());
    expect(again.notice()?.phase).toBe("reviewing");
    await autoSaver.flush();
    expect(again.disk.files.get(NOTE)).toBe(kept);
    again.actions().choose(again.view.state.field(lineReviewField).places[0]!.id, "theirs");
    await autoSaver.flush();
    expect(again.disk.files.get(NOTE)).toBe(lines(3).replace("Line 2.", "Line 2, theirs."));
  });
});
