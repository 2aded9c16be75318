// The merge review in a real rich editor over the real save engine (files in
// memory behind the fake host).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { redo, undo } from "@milkdown/kit/prose/history";
import { TextSelection } from "@milkdown/kit/prose/state";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  applyExternalChange,
  autoSaver,
  beginApply,
  clearBaseline,
  defaultExternalChangeOps,
  endApply,
  isHeld,
  registerBaseline,
  releaseSaves,
  resolveConflictKeepMine,
  resolveConflictTakeTheirs,
  setCachedContent,
  setFileBackends,
  useExternalChangeStore,
  useSaveStatusStore,
} from "../../documents";
import { queryClient } from "../../stores/queryClient";
import { installFakeHost } from "../../test/fakeHost";
import { installMemoryFs } from "../../test/memoryFs";
import { SETTLED_NOTICE_MS, useConflictReviewStore } from "../../stores/conflictReview";
import { readNote, writeNote } from "../markdown/noteCodec";
import { createMarkdownSyncPlugin, emitMarkdownNow } from "../markdownSyncPlugin";
import { openNote, type OpenNote } from "../test/openNote";
import { MARKER_END, MARKER_NEW, MARKER_YOURS } from "./markers";
import { createConflictReviewPlugin, reviewOf } from "./reviewPlugin";
import {
  applyExternalVersion,
  heldFileText,
  resumeFromMarkers,
  startRichMerge,
  takeExternalVersion,
  type RichMergeHost,
} from "./richMerge";

const NOTE = "/w/note.md";
const paragraphs = (n: number, f: (i: number) => string = (i) => `Paragraph ${i} of the note.`) =>
  Array.from({ length: n }, (_, i) => f(i + 1)).join("\n\n") + "\n";

let notes: OpenNote[] = [];

beforeEach(() => {
  queryClient.clear();
  clearBaseline(NOTE);
  setFileBackends({});
  releaseSaves(NOTE, { discard: true });
  useSaveStatusStore.setState({ failedFiles: {}, conflicts: {}, pulsing: false, lastSavedAt: null });
  useExternalChangeStore.setState({ pendingExternal: {}, changedFiles: {} });
  useConflictReviewStore.setState({ notices: {}, actions: {}, cards: {}, cardFocus: {} });
});

afterEach(async () => {
  vi.useRealTimers();
  for (const n of notes) await n.destroy();
  notes = [];
  await autoSaver.flush();
});

async function open(text: string, disk = installMemoryFs(installFakeHost(), { [NOTE]: text })) {
  setCachedContent(NOTE, text);
  await registerBaseline(NOTE, text);
  let parts = readNote(text);
  const note = await openNote(text, (ctx) => [
    createMarkdownSyncPlugin(
      ctx,
      NOTE,
      (body) => {
        const t = writeNote(parts, body);
        setCachedContent(NOTE, t);
        autoSaver.save(NOTE, t);
      },
      undefined,
      parts.body,
    ),
    createConflictReviewPlugin({
      filePath: NOTE,
      onSettled: () => emitMarkdownNow(note.view),
      heldText: (v) => heldFileText({ parts: () => parts }, v),
    }),
  ]);
  notes.push(note);
  const host: RichMergeHost = {
    view: note.view,
    ctx: note.ctx,
    filePath: NOTE,
    parts: () => parts,
    setFrontMatter: (from) => {
      parts = { ...parts, yaml: from.yaml, prefix: from.prefix };
    },
  };
  const view = note.view;
  // Types at the end of the n-th top-level block.
  const typeIn = (n: number, text: string) => {
    let pos = 0;
    for (let i = 0; i < n; i++) pos += view.state.doc.child(i).nodeSize;
    const end = pos + view.state.doc.child(n).nodeSize - 1;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, end)).insertText(text));
  };
  const replace = (text: string, by: string) => {
    let at = -1;
    view.state.doc.descendants((node, pos) => {
      if (at < 0 && node.isText && node.text!.includes(text)) at = pos + node.text!.indexOf(text);
    });
    view.dispatch(view.state.tr.insertText(by, at, at + text.length));
  };
  const save = async () => {
    emitMarkdownNow(view);
    await autoSaver.flush();
  };
  // Another program writes the file while our edits are unsaved: the save
  // engine records the conflict, then the editor merges.
  const outside = async (theirs: string) => {
    disk.external(NOTE, theirs);
    await save();
    const conflict = useSaveStatusStore.getState().getConflict(NOTE);
    expect(conflict).toBeDefined();
    return startRichMerge(host, conflict!.disk);
  };
  const blocks = () => {
    const out: string[] = [];
    view.state.doc.forEach((n) => out.push(n.textContent));
    return out.filter((t) => t !== "");
  };
  const notice = () => useConflictReviewStore.getState().notices[NOTE];
  const actions = () => useConflictReviewStore.getState().actions[NOTE]!;
  return { disk, view, host, typeIn, replace, save, outside, blocks, notice, actions };
}

describe("rich editor merge review", () => {
  it("merging an outside change into another block keeps an untouched table's bytes", async () => {
    const base = readFileSync(join(__dirname, "../../../test/fixtures/fidelity/merged-table.md"), "utf8");
    const n = await open(base);
    n.typeIn(2, " Mine.");
    const theirs = base.replace("Intro paragraph.", "Intro, changed outside.");
    expect(await n.outside(theirs)).toBe("merged");
    await n.save();
    expect(n.disk.files.get(NOTE)).toBe(theirs.replace("Closing paragraph.", "Closing paragraph. Mine."));
  });

  it("merges an outside edit of paragraph 3 while typing in paragraph 7; undo never reverts it, the notice's Undo does", async () => {
    const base = paragraphs(8);
    const n = await open(base);
    n.typeIn(6, " Mine.");
    const theirs = base.replace("Paragraph 3 of the note.", "Paragraph 3, rewritten elsewhere.");
    expect(await n.outside(theirs)).toBe("merged");
    expect(n.blocks()[2]).toBe("Paragraph 3, rewritten elsewhere.");
    expect(n.blocks()[6]).toBe("Paragraph 7 of the note. Mine.");
    expect(n.notice()).toEqual({ phase: "merged", undoable: true });
    expect(useSaveStatusStore.getState().getConflict(NOTE)).toBeUndefined();
    await n.save();
    expect(n.disk.files.get(NOTE)).toBe(theirs.replace("Paragraph 7 of the note.", "Paragraph 7 of the note. Mine."));

    // "Undo" in the notice brings paragraph 3 back, while the text is still the merged one.
    n.actions().undoMerge();
    expect(n.blocks()[2]).toBe("Paragraph 3 of the note.");
    expect(n.blocks()[6]).toBe("Paragraph 7 of the note. Mine.");
    expect(n.notice()).toBeUndefined();
  });

  it("Ctrl+Z after a merge undoes the user's typing and keeps the other program's change", async () => {
    const base = paragraphs(8);
    const n = await open(base);
    n.typeIn(6, " Mine.");
    await n.outside(base.replace("Paragraph 3 of the note.", "Theirs."));
    undo(n.view.state, n.view.dispatch);
    expect(n.blocks()[2]).toBe("Theirs.");
    expect(n.blocks()[6]).toBe("Paragraph 7 of the note.");
    expect(undo(n.view.state, n.view.dispatch)).toBe(false);
    expect(n.notice()).toEqual({ phase: "merged", undoable: false });
  });

  it("merges one paragraph word by word; the same word on both sides opens a review", async () => {
    const base = paragraphs(3, (i) => (i === 2 ? "The cat sat on the mat today." : `P${i}.`));
    const n = await open(base);
    n.typeIn(1, " Yes.");
    expect(await n.outside(base.replace("mat", "rug"))).toBe("merged");
    expect(n.blocks()[1]).toBe("The cat sat on the rug today. Yes.");

    clearBaseline(NOTE);
    const m = await open(base);
    m.replace("mat", "hat");
    expect(await m.outside(base.replace("mat", "rug"))).toBe("review");
    expect(reviewOf(m.view.state)!.hunks).toHaveLength(1);
    expect(m.blocks()[1]).toBe("The cat sat on the hat today.");
  });

  it("overlapping edits open the review, hold theirs on disk, and a decision settles, saves and can be undone and redone", async () => {
    const base = paragraphs(4);
    const n = await open(base);
    n.typeIn(1, " Mine.");
    const theirs = base.replace("Paragraph 2 of the note.", "Paragraph 2 by the agent.");
    expect(await n.outside(theirs)).toBe("review");
    expect(n.notice()).toEqual({ phase: "reviewing", count: 1, index: 0, paragraphs: true });
    const id = reviewOf(n.view.state)!.hunks[0]!.id;
    const card = n.actions().describeCard(id)!;
    expect(card.kind).toBe("conflict");
    expect((card.mine as { textContent: string }[]).map((x) => x.textContent)).toEqual([
      "Paragraph 2 of the note. Mine.",
    ]);
    expect((card.theirs as { textContent: string }[]).map((x) => x.textContent)).toEqual(["Paragraph 2 by the agent."]);
    // While undecided, a save writes the new version in the place.
    await n.save();
    expect(n.disk.files.get(NOTE)).toBe(theirs);

    n.actions().choose(id, "theirs");
    expect(n.blocks()[1]).toBe("Paragraph 2 by the agent.");
    expect(n.notice()).toEqual({ phase: "settled", count: 1 });
    expect(isHeld(NOTE)).toBe(false);
    expect(useSaveStatusStore.getState().getConflict(NOTE)).toBeUndefined();

    undo(n.view.state, n.view.dispatch);
    expect(n.blocks()[1]).toBe("Paragraph 2 of the note. Mine.");
    expect(reviewOf(n.view.state)!.hunks.map((h) => h.id)).toEqual([id]);
    expect(n.notice()?.phase).toBe("reviewing");
    expect(isHeld(NOTE)).toBe(true);
    redo(n.view.state, n.view.dispatch);
    expect(n.blocks()[1]).toBe("Paragraph 2 by the agent.");
    expect(reviewOf(n.view.state)!.hunks).toEqual([]);
    expect(n.notice()).toEqual({ phase: "settled", count: 1 });
  });

  it('"Keep all mine" with three places leaves the text unchanged, says so for 2.4 s and saves', async () => {
    const base = paragraphs(6);
    const n = await open(base);
    for (const i of [0, 2, 4]) n.typeIn(i, " Mine.");
    const theirs = paragraphs(6, (i) => (i % 2 === 1 ? `Theirs ${i}.` : `Paragraph ${i} of the note.`));
    expect(await n.outside(theirs)).toBe("review");
    expect(n.notice()).toMatchObject({ phase: "reviewing", count: 3 });
    const before = n.view.state.doc;
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    n.actions().chooseAll("mine");
    expect(n.view.state.doc.eq(before)).toBe(true);
    expect(n.notice()).toEqual({ phase: "settled", count: 3 });
    await autoSaver.flush();
    expect(n.disk.files.get(NOTE)).toBe(
      paragraphs(6, (i) => `Paragraph ${i} of the note.${i % 2 === 1 ? " Mine." : ""}`),
    );
    await vi.advanceTimersByTimeAsync(SETTLED_NOTICE_MS - 1);
    expect(n.notice()).toEqual({ phase: "settled", count: 3 });
    await vi.advanceTimersByTimeAsync(1);
    expect(n.notice()).toBeUndefined();
  });

  it("keep-both writes the markers; reopening resumes the review; deciding every place leaves no markers", async () => {
    const base = paragraphs(3);
    const n = await open(base);
    n.typeIn(1, " Mine.");
    const theirs = base.replace("Paragraph 2 of the note.", "Paragraph 2 by the agent.");
    await n.outside(theirs);
    n.actions().keepBoth();
    await n.save();
    const kept = n.disk.files.get(NOTE)!;
    expect(kept).toBe(
      [
        "Paragraph 1 of the note.",
        MARKER_YOURS,
        "Paragraph 2 of the note. Mine.",
        MARKER_NEW,
        "Paragraph 2 by the agent.",
        MARKER_END,
        "Paragraph 3 of the note.",
      ].join("\n\n") + "\n",
    );
    expect(useSaveStatusStore.getState().getConflict(NOTE)).toBeUndefined();

    // The note opens again: mine is in the text, the new version on the card.
    clearBaseline(NOTE);
    const again = await open(kept, n.disk);
    expect(resumeFromMarkers(again.host)).toBe(true);
    expect(again.blocks()).toEqual([
      "Paragraph 1 of the note.",
      "Paragraph 2 of the note. Mine.",
      "Paragraph 3 of the note.",
    ]);
    const hunk = reviewOf(again.view.state)!.hunks[0]!;
    expect(hunk.theirs.map((b) => b.textContent)).toEqual(["Paragraph 2 by the agent."]);
    expect(again.notice()?.phase).toBe("reviewing");
    // the file keeps both versions while undecided
    await again.save();
    expect(again.disk.files.get(NOTE)).toBe(kept);
    expect(undo(again.view.state, again.view.dispatch)).toBe(false);

    again.actions().choose(hunk.id, "both");
    await autoSaver.flush();
    const saved = again.disk.files.get(NOTE)!;
    expect(saved).not.toContain("lirn:undecided");
    expect(saved).toBe(
      [
        "Paragraph 1 of the note.",
        "Paragraph 2 of the note. Mine.",
        "Paragraph 2 by the agent.",
        "Paragraph 3 of the note.",
      ].join("\n\n") + "\n",
    );
  });

  it("a front matter changed on both sides leaves the conflict to the banner", async () => {
    const base = "---\ntitle: a\n---\n" + paragraphs(2);
    const n = await open(base);
    n.host.setFrontMatter({ ...readNote(base), yaml: "title: mine", prefix: "" });
    n.typeIn(0, " x");
    expect(await n.outside(base.replace("title: a", "title: theirs"))).toBe("whole");
    expect(useSaveStatusStore.getState().getConflict(NOTE)).toBeDefined();
    expect(n.notice()).toBeUndefined();
  });

  it("a disk version without conflict replaces the text outside the undo history", async () => {
    const base = paragraphs(2);
    const n = await open(base);
    n.typeIn(0, " typed");
    await n.save();
    const next = paragraphs(2, (i) => `New ${i}.`);
    expect(applyExternalVersion(n.host, next).outcome).toBe("applied");
    expect(n.blocks()).toEqual(["New 1.", "New 2."]);
    undo(n.view.state, n.view.dispatch);
    expect(n.blocks()[1]).toBe("New 2.");
  });
  it("a space typed in an undecided place stays in the user's text: the held save and Use all new write the new version's bytes", async () => {
    const base = "# Note\n\nFirst paragraph. Typed here\n";
    const theirs = "# Note\n\nChanged elsewhere.\n";
    for (const pick of ["theirs", "mine"] as const) {
      clearBaseline(NOTE);
      const n = await open(base);
      n.typeIn(1, " Mine,");
      expect(await n.outside(theirs)).toBe("review");
      // The trailing space reads back the same, so only the bytes show where it went.
      n.typeIn(1, " ");
      await n.save();
      expect(n.disk.files.get(NOTE)).toBe(theirs);
      n.typeIn(1, "typed");
      await n.save();
      expect(n.disk.files.get(NOTE)).toBe(theirs);
      n.actions().chooseAll(pick);
      await n.save();
      expect(n.disk.files.get(NOTE)).toBe(
        pick === "theirs" ? theirs : "# Note\n\nFirst paragraph. Typed here Mine, typed\n",
      );
    }
  });
  it("keys typed between the watcher's read and the take stay: merged with the new version, or reviewed in its place", async () => {
    const base = paragraphs(3);
    const theirs = base.replace("Paragraph 1 of the note.", "Paragraph 1, changed outside.");
    for (const at of [2, 0]) {
      clearBaseline(NOTE);
      const n = await open(base);
      n.disk.external(NOTE, theirs);
      const ops = defaultExternalChangeOps(() => [NOTE]);
      const late = async (path: string) => {
        await ops.flushPendingEdits(path);
        n.typeIn(at, " Late.");
      };
      expect(await applyExternalChange(NOTE, { ...ops, flushPendingEdits: late })).toBe("reflected");
      const version = useExternalChangeStore.getState().takeExternal(NOTE)!;
      const { outcome } = await takeExternalVersion(n.host, version);
      await n.save();
      if (at === 2) {
        expect(outcome).toBe("merged");
        expect(n.blocks()).toEqual([
          "Paragraph 1, changed outside.",
          "Paragraph 2 of the note.",
          "Paragraph 3 of the note. Late.",
        ]);
        expect(n.disk.files.get(NOTE)).toBe(
          theirs.replace("Paragraph 3 of the note.", "Paragraph 3 of the note. Late."),
        );
      } else {
        expect(outcome).toBe("review");
        expect(n.blocks()[0]).toBe("Paragraph 1 of the note. Late.");
        expect(n.disk.files.get(NOTE)).toBe(theirs);
      }
    }
  });

  // The watcher reads a clean text and publishes the version, which the
  // editor takes off the store; `late` runs after the read, as keys would.
  async function watcherRead(n: Awaited<ReturnType<typeof open>>, theirs: string, late: () => void) {
    n.disk.external(NOTE, theirs);
    const ops = defaultExternalChangeOps(() => [NOTE]);
    const flushThenType = async (path: string) => {
      await ops.flushPendingEdits(path);
      late();
    };
    expect(await applyExternalChange(NOTE, { ...ops, flushPendingEdits: flushThenType })).toBe("reflected");
    return useExternalChangeStore.getState().takeExternal(NOTE)!;
  }
  const watcherStep = async (n: Awaited<ReturnType<typeof open>>, theirs: string, late: () => void) =>
    takeExternalVersion(n.host, await watcherRead(n, theirs, late));

  it("late keys that no merge can place stay, and the version becomes the conflict; no save overwrites it", async () => {
    const many = paragraphs(2001);
    const cases = [
      {
        name: "front matter changed on both sides",
        base: "---\ntitle: a\n---\n" + paragraphs(2),
        theirs: (base: string) => base.replace("title: a", "title: theirs"),
        late: (n: Awaited<ReturnType<typeof open>>, base: string) => {
          n.host.setFrontMatter({ ...readNote(base), yaml: "title: mine", prefix: "" });
          n.typeIn(0, " Late.");
        },
        kept: (n: Awaited<ReturnType<typeof open>>) => expect(n.blocks()[0]).toBe("Paragraph 1 of the note. Late."),
      },
      {
        name: "too many blocks changed to place the keys",
        base: many,
        theirs: () => paragraphs(2001, (i) => `Rewritten ${i}.`),
        late: (n: Awaited<ReturnType<typeof open>>) => {
          n.typeIn(0, " Late.");
          n.typeIn(2000, " End.");
        },
        kept: (n: Awaited<ReturnType<typeof open>>) => {
          const b = n.blocks();
          expect([b[0], b[2000]]).toEqual(["Paragraph 1 of the note. Late.", "Paragraph 2001 of the note. End."]);
        },
      },
    ];
    for (const c of cases) {
      clearBaseline(NOTE);
      useSaveStatusStore.setState({ failedFiles: {}, conflicts: {} });
      const n = await open(c.base);
      const theirs = c.theirs(c.base);
      const { outcome } = await watcherStep(n, theirs, () => c.late(n, c.base));
      expect(outcome, c.name).toBe("whole");
      c.kept(n);
      expect(useSaveStatusStore.getState().getConflict(NOTE)?.disk.content, c.name).toBe(theirs);
      n.typeIn(1, " More.");
      await n.save();
      expect(n.disk.files.get(NOTE), c.name).toBe(theirs);
      expect(useSaveStatusStore.getState().getConflict(NOTE)?.disk.content, c.name).toBe(theirs);
    }
  });

  it("the conflict raised for late keys settles either way: Keep mine writes the keys, Use the new version takes the file", async () => {
    const base = "---\ntitle: a\n---\n" + paragraphs(2);
    const theirs = base.replace("title: a", "title: theirs").replace("Paragraph 2", "Second");
    for (const pick of ["mine", "theirs"] as const) {
      clearBaseline(NOTE);
      useSaveStatusStore.setState({ failedFiles: {}, conflicts: {} });
      const n = await open(base);
      await watcherStep(n, theirs, () => {
        n.host.setFrontMatter({ ...readNote(base), yaml: "title: mine", prefix: "" });
        n.typeIn(0, " Late.");
      });
      if (pick === "mine") {
        await resolveConflictKeepMine(NOTE);
        expect(n.disk.files.get(NOTE)).toBe(
          base.replace("title: a", "title: mine").replace("Paragraph 1 of the note.", "Paragraph 1 of the note. Late."),
        );
      } else {
        await resolveConflictTakeTheirs(NOTE);
        const version = useExternalChangeStore.getState().takeExternal(NOTE)!;
        expect((await takeExternalVersion(n.host, version)).outcome).toBe("applied");
        expect(n.blocks()).toEqual(["Paragraph 1 of the note.", "Second of the note."]);
        n.typeIn(1, " Then.");
        await n.save();
        expect(n.disk.files.get(NOTE)).toBe(theirs.replace("Second of the note.", "Second of the note. Then."));
      }
      expect(useSaveStatusStore.getState().getConflict(NOTE)).toBeUndefined();
    }
  });

  it("late keys that meet another apply in flight wait for its end and merge, never replaced", async () => {
    const base = paragraphs(3);
    const theirs = base.replace("Paragraph 1 of the note.", "Paragraph 1, changed outside.");
    const n = await open(base);
    const version = await watcherRead(n, theirs, () => n.typeIn(2, " Late."));
    beginApply(NOTE);
    const taking = takeExternalVersion(n.host, version);
    endApply(NOTE);
    expect((await taking).outcome).toBe("merged");
    expect(n.blocks()).toEqual([
      "Paragraph 1, changed outside.",
      "Paragraph 2 of the note.",
      "Paragraph 3 of the note. Late.",
    ]);
    expect(useSaveStatusStore.getState().getConflict(NOTE)).toBeUndefined();
  });

  it("without late keys the version replaces the clean text and raises no conflict", async () => {
    const base = "---\ntitle: a\n---\n" + paragraphs(2);
    const theirs = "---\ntitle: b\n---\n" + paragraphs(2, (i) => `New ${i}.`);
    const n = await open(base);
    expect((await watcherStep(n, theirs, () => {})).outcome).toBe("applied");
    expect(n.blocks()).toEqual(["New 1.", "New 2."]);
    expect(n.host.parts().yaml).toBe("title: b");
    expect(useSaveStatusStore.getState().getConflict(NOTE)).toBeUndefined();
    await n.save();
    expect(n.disk.files.get(NOTE)).toBe(theirs);
  });
});

describe("keys after an outside change", () => {
  const TEXT = "Old first sentence. Second sentence.\n\nAppended from the shell.\n";
  const first = (t: string) => t.replace("Old first sentence.", "New.");
  const both = (t: string) => first(t).replace("Appended from the shell.", "Appended, then changed.");
  const key = (n: Awaited<ReturnType<typeof open>>, text: string) => n.view.dispatch(n.view.state.tr.insertText(text));

  it.each([
    ["a clean take-in", "clean", first, "New. Second sentence. MINEQ\n\nAppended from the shell.\n"],
    [
      "a clean take-in changed on both sides",
      "clean",
      both,
      "New. Second sentence. MINEQ\n\nAppended, then changed.\n",
    ],
    ["an automatic merge", "merge", first, "New. Second sentence. MINEQ\n\nAppended from the shell.\n"],
  ])("%s keeps the caret after what the user typed", async (_n, how, edit, expected) => {
    const n = await open(TEXT);
    n.typeIn(0, " MINE");
    if (how === "clean") {
      await n.save();
      expect(applyExternalVersion(n.host, edit(n.disk.files.get(NOTE)!)).outcome).toBe("applied");
    } else expect(await n.outside(edit(TEXT))).toBe("merged");
    key(n, "Q");
    await n.save();
    expect(n.disk.files.get(NOTE)).toBe(expected);
  });

  it("in a review the caret stays in its paragraph, through the held save and a decision", async () => {
    const base = "A first.\n\nSecond para.\n\nThird para.\n";
    const n = await open(base);
    n.replace("first", "first one");
    n.typeIn(2, " MINE");
    expect(await n.outside(base.replace("A first.", "A primary.").replace("Second para.", "2nd."))).toBe("review");
    key(n, "Q");
    await n.save();
    expect(n.disk.files.get(NOTE)).toBe("A primary.\n\n2nd.\n\nThird para. MINEQ\n");
    n.actions().choose(reviewOf(n.view.state)!.hunks[0]!.id, "theirs");
    key(n, "R");
    await n.save();
    expect(n.disk.files.get(NOTE)).toBe("A primary.\n\n2nd.\n\nThird para. MINEQR\n");
  });
});
