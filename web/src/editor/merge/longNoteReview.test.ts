// The merge review in a real CodeMirror view over the real save engine.
import { history, redo, undo } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import {
  applyExternalChange,
  autoSaver,
  clearBaseline,
  defaultExternalChangeOps,
  registerBaseline,
  releaseSaves,
  resolveConflictKeepMine,
  setCachedContent,
  useExternalChangeStore,
  useSaveStatusStore,
} from "../../documents";
import { installFakeHost } from "../../test/fakeHost";
import { installMemoryFs } from "../../test/memoryFs";
import { useConflictReviewStore } from "../../stores/conflictReview";
import { createCodec } from "../long-note/codec";
import { attachExternalSync } from "../long-note/externalSync";
import { createSaveScheduler } from "../long-note/saveScheduler";
import type { SyncOptions } from "../long-note/syncOptions";
import { lineReviewField, longNoteReview } from "./longNoteReview";
import { readLongNoteText } from "../long-note/reviewSlot";
import { MARKER_END, MARKER_NEW, MARKER_YOURS } from "./markers";

const NOTE = "/w/long.md";
const tick = () => new Promise((r) => setTimeout(r, 0));
const lines = (n: number, f: (i: number) => string = (i) => `Line ${i}.`) =>
  Array.from({ length: n }, (_, i) => f(i + 1)).join("\n\n") + "\n";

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
      extensions: [
        history(),
        longNoteReview(host),
        EditorView.updateListener.of((u) => u.docChanged && save(host.fileText())),
      ],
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
    expect(kept).toBe(
      ["Line 1.", MARKER_YOURS, "Line 2. Mine.", MARKER_NEW, "Line 2, theirs.", MARKER_END, "Line 3."].join("\n\n") +
        "\n",
    );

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

  it("keys typed at either end of a place once it opened belong to it; the markers stay whole lines", async () => {
    const n = await open(lines(3));
    n.typeAfter("Line 2.", " Mine.");
    await n.outside(lines(3).replace("Line 2.", "Line 2, theirs."));
    expect(n.notice()?.phase).toBe("reviewing");
    // the next keys, at the end of the line being typed and at its start
    n.typeAfter("Line 2. Mine.", " More");
    const start = n.text().indexOf("Line 2. Mine.");
    n.view.dispatch({ changes: { from: start, insert: "So: " }, userEvent: "input.type" });
    const [place] = n.view.state.field(lineReviewField).places;
    expect(n.text().slice(place!.from, place!.to)).toBe("So: Line 2. Mine. More");
    n.actions().keepBoth();
    await autoSaver.flush();
    expect(n.disk.files.get(NOTE)).toBe(
      ["Line 1.", MARKER_YOURS, "So: Line 2. Mine. More", MARKER_NEW, "Line 2, theirs.", MARKER_END, "Line 3."].join(
        "\n\n",
      ) + "\n",
    );
  });

  // Mine edits line 4; the new version changes other lines. Putting back every
  // applied change gives mine byte for byte, and the file is saved so.
  const base = lines(6);
  const putBackCases: { name: string; theirs: string; count: number; paragraphs: boolean }[] = [
    { name: "a replaced line", theirs: base.replace("Line 2.", "Line 2, theirs."), count: 1, paragraphs: true },
    {
      name: "lines inserted in the middle",
      theirs: base.replace("Line 3.", "New one.\n\nNew two.\n\nLine 3."),
      count: 1,
      paragraphs: true,
    },
    {
      name: "lines inserted at the end",
      theirs: base.replace("Line 6.\n", "Line 6.\n\nLast one.\n"),
      count: 1,
      paragraphs: true,
    },
    { name: "a line deleted in the middle", theirs: base.replace("Line 2.\n\n", ""), count: 1, paragraphs: false },
    { name: "the first line deleted", theirs: base.replace("Line 1.\n\n", ""), count: 1, paragraphs: false },
    { name: "the last line deleted", theirs: base.replace("\n\nLine 6.", ""), count: 1, paragraphs: false },
    {
      name: "a blank line filled",
      theirs: base.replace("Line 2.\n\nLine 3.", "Line 2.\nBetween.\nLine 3."),
      count: 1,
      paragraphs: true,
    },
    { name: "a word in mine's line", theirs: base.replace("Line 4.", "Lines 4."), count: 1, paragraphs: true },
    {
      name: "several at once",
      theirs: base
        .replace("Line 1.", "Line 1, theirs.")
        .replace("Line 3.\n\n", "")
        .replace("Line 6.", "Line 6.\n\nAdded."),
      count: 3,
      paragraphs: false,
    },
  ];

  it.each(putBackCases)(
    "Show changes lists $name; putting every change back restores mine byte for byte",
    async ({ theirs, count, paragraphs }) => {
      const n = await open(base);
      n.typeAfter("Line 4.", " Mine.");
      const mine = n.text();
      await n.outside(theirs);
      expect(n.text()).not.toBe(mine);
      expect(n.notice()).toEqual({ phase: "merged", undoable: true });
      n.actions().showChanges();
      expect(n.notice()).toEqual({ phase: "changes", count, index: 0, paragraphs });
      for (let left = count; left > 0; left--) {
        const changes = n.view.state.field(lineReviewField).changes;
        expect(changes).toHaveLength(left);
        n.actions().putBack(changes[0]!.id);
      }
      expect(n.text()).toBe(mine);
      expect(n.notice()).toBeUndefined();
      await autoSaver.flush();
      expect(n.disk.files.get(NOTE)).toBe(mine + "\n");
    },
  );

  it("keep change leaves the text; the card follows the caret and tells before from now; put back is one undo step", async () => {
    const n = await open(lines(6));
    n.typeAfter("Line 4.", " Mine.");
    await n.outside(lines(6).replace("Line 2.", "Line 2, theirs.").replace("\n\nLine 6.", ""));
    const merged = n.text();
    n.actions().showChanges();
    const [changed, deleted] = n.view.state.field(lineReviewField).changes;
    expect(n.notice()).toEqual({ phase: "changes", count: 2, index: 0, paragraphs: false });

    n.view.dispatch({ selection: { anchor: merged.indexOf("theirs") } });
    expect(useConflictReviewStore.getState().cards[NOTE]?.id).toBe(changed!.id);
    expect(n.actions().describeCard(changed!.id)).toMatchObject({
      kind: "change",
      mine: "Line 2.",
      theirs: "Line 2, theirs.",
    });
    expect(n.actions().describeCard(deleted!.id)).toMatchObject({ kind: "change", mine: "Line 6.", theirs: "" });
    n.view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(useConflictReviewStore.getState().cards[NOTE]).toBeUndefined();

    n.actions().step(1);
    expect(n.notice()).toMatchObject({ phase: "changes", index: 1 });
    expect(useConflictReviewStore.getState().cards[NOTE]?.id).toBe(deleted!.id);
    n.actions().keepChange(deleted!.id);
    expect(n.text()).toBe(merged);
    expect(n.notice()).toEqual({ phase: "changes", count: 1, index: 0, paragraphs: true });

    n.actions().putBack(changed!.id);
    expect(n.text()).toBe(merged.replace("Line 2, theirs.", "Line 2."));
    expect(n.notice()).toBeUndefined();
    undo(n.view);
    expect(n.text()).toBe(merged);
  });

  it("Done leaves the changes phase with the changes unmarked; an empty place shows its note", async () => {
    const n = await open(lines(4));
    n.typeAfter("Line 4.", " Mine.");
    await n.outside(lines(4).replace("Line 1.", "Line 1, theirs."));
    n.actions().showChanges();
    expect(n.view.contentDOM.querySelectorAll(".lirn-change")).toHaveLength(1);
    n.actions().hideChanges();
    expect(n.notice()).toBeUndefined();
    expect(n.view.contentDOM.querySelector(".lirn-change")).toBeNull();

    // A change that only inserted has nothing to preview before it.
    n.typeAfter("Line 4. Mine.", " More.");
    await n.outside(lines(4).replace("Line 1.", "Line 1, theirs.").replace("Line 3.", "Inserted.\n\nLine 3."));
    n.actions().showChanges();
    const inserted = n.view.state.field(lineReviewField).changes.find((c) => c.inserted)!;
    n.actions().preview(inserted.id);
    const shown = n.view.contentDOM.querySelector(".lirn-change.lirn-conflict--preview.lirn-conflict--deleted");
    expect(shown?.textContent).toBe("This wasn’t here before.");
    expect(n.view.contentDOM.textContent).not.toContain("Inserted.");
    n.actions().closeCard();
    expect(n.view.contentDOM.querySelector(".lirn-conflict--preview")).toBeNull();
    expect(n.view.contentDOM.textContent).toContain("Inserted.");

    n.view.destroy();
    views = views.filter((v) => v !== n.view);
    clearBaseline(NOTE);
    const m = await open(lines(4));
    const at = m.text().indexOf("Line 2.");
    m.view.dispatch({ changes: { from: at, to: at + "Line 2.\n\n".length }, userEvent: "delete" });
    await m.outside(lines(4).replace("Line 2.", "Line 2, theirs."));
    expect(m.notice()).toEqual({ phase: "reviewing", count: 1, index: 0, paragraphs: false });
    const note = m.view.contentDOM.querySelector(".lirn-conflict.lirn-conflict--deleted");
    expect(note?.textContent).toBe("You deleted this; the new version changed it.");
    const id = m.view.state.field(lineReviewField).places[0]!.id;
    expect(m.actions().describeCard(id)).toMatchObject({ kind: "conflict", mine: "", theirs: "Line 2, theirs." });
  });
});

// The editor as it is wired up: its save scheduler, the take of disk versions
// and the review, with the watcher's step between.
describe("long-note keys typed between the watcher's read and the take", () => {
  // The review loads its card renderer lazily; load it first so a card drawn at
  // a test's end does not import after the file's environment is gone.
  beforeAll(async () => {
    await import("../markdown-html/renderMarkdownHtml");
  });

  async function openWired(initial: string) {
    const disk = installMemoryFs(installFakeHost(), { [NOTE]: initial });
    setCachedContent(NOTE, initial);
    await registerBaseline(NOTE, initial);
    const codec = createCodec();
    const opts: SyncOptions = { filePath: NOTE, codec, written: { text: initial } };
    const save = (t: string) => {
      opts.written.text = t;
      setCachedContent(NOTE, t);
      autoSaver.save(NOTE, t);
    };
    const scheduler = createSaveScheduler(opts, save);
    const host = {
      filePath: NOTE,
      getYaml: () => codec.yaml,
      setYaml: (yaml: string) => void (codec.yaml = yaml),
      write: (d: string) => codec.write(d),
      fileText: () => codec.write(view.state.doc.toString()),
      save,
      read: readLongNoteText,
    };
    const doc = codec.read(initial);
    const view: EditorView = new EditorView({
      parent: document.body.appendChild(document.createElement("div")),
      state: EditorState.create({ doc, extensions: [history(), longNoteReview(host), scheduler.extension] }),
    });
    views.push(view);
    const detach = attachExternalSync(view, opts);
    detachers.push(detach);
    await tick();
    const typeAfter = (anchor: string, text: string) => {
      const at = view.state.doc.toString().indexOf(anchor) + anchor.length;
      view.dispatch({ changes: { from: at, insert: text }, userEvent: "input.type" });
    };
    // Another program writes the file; `late` runs after the watcher's read.
    const outside = async (theirs: string, late: () => void) => {
      disk.external(NOTE, theirs);
      const ops = defaultExternalChangeOps(() => [NOTE]);
      const flushThenType = async (path: string) => {
        await ops.flushPendingEdits(path);
        late();
      };
      expect(await applyExternalChange(NOTE, { ...ops, flushPendingEdits: flushThenType })).toBe("reflected");
      await vi.waitFor(() => expect(useExternalChangeStore.getState().peekExternal(NOTE)).toBeUndefined());
      await tick();
    };
    const saved = async () => {
      scheduler.flush();
      await autoSaver.flush();
      return disk.files.get(NOTE);
    };
    const conflict = () => useSaveStatusStore.getState().getConflict(NOTE);
    const text = () => view.state.doc.toString();
    return { host, typeAfter, outside, saved, conflict, text };
  }

  let detachers: (() => void)[] = [];
  afterEach(() => {
    for (const d of detachers) d();
    detachers = [];
  });

  it("merge with the new version, or review the place, and never replace them", async () => {
    const theirs = lines(4).replace("Line 1.", "Line 1, theirs.");
    const n = await openWired(lines(4));
    await n.outside(theirs, () => n.typeAfter("Line 3.", " Late."));
    await vi.waitFor(() => expect(n.text()).toBe(theirs.replace("Line 3.", "Line 3. Late.").trimEnd()));
    expect(n.conflict()).toBeUndefined();
    expect(await n.saved()).toBe(theirs.replace("Line 3.", "Line 3. Late."));

    views.pop()!.destroy();
    clearBaseline(NOTE);
    const m = await openWired(lines(4));
    await m.outside(theirs, () => m.typeAfter("Line 1.", " Late."));
    await vi.waitFor(() => expect(useConflictReviewStore.getState().notices[NOTE]?.phase).toBe("reviewing"));
    expect(m.text()).toContain("Line 1. Late.");
    expect(await m.saved()).toBe(theirs);
  });

  it("a front matter changed on both sides keeps the keys and leaves the conflict; no save overwrites the file", async () => {
    const base = "---\ntitle: a\n---\n" + lines(2);
    const theirs = base.replace("title: a", "title: theirs");
    const n = await openWired(base);
    await n.outside(theirs, () => {
      n.host.setYaml("title: mine");
      n.typeAfter("Line 2.", " Late.");
    });
    await vi.waitFor(() => expect(n.conflict()?.disk.content).toBe(theirs));
    await tick();
    expect(n.text()).toContain("Line 2. Late.");
    n.typeAfter("Line 1.", " More.");
    expect(await n.saved()).toBe(theirs);
    expect(n.conflict()?.disk.content).toBe(theirs);
    await resolveConflictKeepMine(NOTE);
    expect(await n.saved()).toBe(
      base.replace("title: a", "title: mine").replace("Line 1.", "Line 1. More.").replace("Line 2.", "Line 2. Late."),
    );
  });

  it("without late keys the version replaces the text and raises no conflict", async () => {
    const theirs = lines(3, (i) => `New ${i}.`);
    const n = await openWired(lines(3));
    await n.outside(theirs, () => {});
    expect(n.text()).toBe(theirs.trimEnd());
    expect(n.conflict()).toBeUndefined();
    expect(await n.saved()).toBe(theirs);
  });
});
