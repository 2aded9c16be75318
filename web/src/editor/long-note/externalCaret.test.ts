// The next key after a version from outside is taken in goes where the caret
// was in the user's text: in a clean take-in, an automatic merge and a review.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  applyExternalChange,
  autoSaver,
  clearBaseline,
  defaultExternalChangeOps,
  releaseSaves,
  setCachedContent,
  useExternalChangeStore,
  useSaveStatusStore,
} from "../../documents";
import { useConflictReviewStore } from "../../stores/conflictReview";
import { installFakeHost } from "../../test/fakeHost";
import { installMemoryFs } from "../../test/memoryFs";
import { lineReviewField } from "../merge/longNoteReview";
import { openLongNoteSession, type LongNoteSession } from "./session";
import { settle, type } from "./test/user";

const NOTE = "/w/caret.md";
let open: LongNoteSession | null = null;

beforeEach(() => {
  clearBaseline(NOTE);
  releaseSaves(NOTE, { discard: true });
  useSaveStatusStore.setState({ failedFiles: {}, conflicts: {}, pulsing: false, lastSavedAt: null });
  useExternalChangeStore.setState({ pendingExternal: {}, changedFiles: {} });
  useConflictReviewStore.setState({ notices: {}, actions: {}, cards: {}, cardFocus: {} });
});

afterEach(async () => {
  open?.close();
  open = null;
  await autoSaver.flush();
});

async function until(done: () => boolean): Promise<void> {
  for (let i = 0; i < 400 && !done(); i++) await new Promise((r) => setTimeout(r, 5));
  expect(done()).toBe(true);
}

async function note(text: string) {
  const disk = installMemoryFs(installFakeHost(), { [NOTE]: text });
  setCachedContent(NOTE, text);
  const parent = document.body.appendChild(document.createElement("div"));
  const session = openLongNoteSession({
    parent,
    filePath: NOTE,
    workspacePath: "/w",
    initial: text,
    save: (t) => autoSaver.save(NOTE, t),
  });
  open = session;
  const view = session.view;
  const caretAfter = (anchor: string) => {
    const at = view.state.doc.toString().indexOf(anchor) + anchor.length;
    view.dispatch({ selection: { anchor: at }, userEvent: "select.pointer" });
  };
  const save = async () => {
    session.flush();
    await autoSaver.flush();
  };
  // The shell writes the file; the watcher finds it.
  const shell = async (edit: (disk: string) => string) => {
    disk.external(NOTE, edit(disk.files.get(NOTE)!));
    await applyExternalChange(
      NOTE,
      defaultExternalChangeOps(() => [NOTE]),
    );
  };
  return { disk, view, caretAfter, save, shell };
}

const TEXT = "Old first sentence. Second sentence.\n\nAppended from the shell.\n";

describe("keys after an outside change", () => {
  // The shell rewrites the first sentence, and in the last case the last paragraph too.
  const first = (t: string) => t.replace("Old first sentence.", "New.");
  const both = (t: string) => first(t).replace("Appended from the shell.", "Appended, then changed.");
  it.each([
    ["a clean take-in", true, first, "New. Second sentence. MINEQ\n\nAppended from the shell.\n"],
    ["an automatic merge", false, first, "New. Second sentence. MINEQ\n\nAppended from the shell.\n"],
    ["a clean take-in changed on both sides", true, both, "New. Second sentence. MINEQ\n\nAppended, then changed.\n"],
  ])("%s keeps the caret after what the user typed", async (_n, savedFirst, edit, expected) => {
    const n = await note(TEXT);
    await settle();
    n.caretAfter("Second sentence.");
    type(n.view, " MINE");
    if (savedFirst) await n.save();
    await n.shell(edit);
    await until(() => n.view.state.doc.toString().startsWith("New."));
    type(n.view, "Q");
    await n.save();
    expect(n.disk.files.get(NOTE)).toBe(expected);
  });

  it("in a review the caret stays in its paragraph, through the held save and a decision", async () => {
    const n = await note("A first.\n\nSecond para.\n\nThird para.\n");
    await settle();
    n.caretAfter("A first");
    type(n.view, " one");
    n.caretAfter("Third para.");
    type(n.view, " MINE");
    await n.shell((t) => t.replace("A first.", "A primary.").replace("Second para.", "2nd."));
    await until(() => n.view.state.field(lineReviewField).places.length === 1);
    type(n.view, "Q");
    await n.save();
    expect(n.disk.files.get(NOTE)).toBe("A primary.\n\n2nd.\n\nThird para. MINEQ\n");
    const id = n.view.state.field(lineReviewField).places[0]!.id;
    useConflictReviewStore.getState().actions[NOTE]!.choose(id, "theirs");
    type(n.view, "R");
    await n.save();
    expect(n.disk.files.get(NOTE)).toBe("A primary.\n\n2nd.\n\nThird para. MINEQR\n");
  });
});
