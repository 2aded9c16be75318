// A long note one of whose later chunks the rich editor cannot read, opened
// the way a user opens it (the file editor over an in-memory file system):
// no save may leave that chunk out, and the note moves to the long-note
// editor, which shows all of it.
import { EditorView } from "@codemirror/view";
import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView as RichView } from "@milkdown/kit/prose/view";
import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  applyExternalChange,
  autoSaver,
  clearBaseline,
  defaultExternalChangeOps,
  getCachedContent,
  installDocumentLayer,
  releaseSaves,
  useExternalChangeStore,
  useSaveStatusStore,
} from "../../documents";
import { prepareForQuit } from "../../shared/quit";
import { queryClient } from "../../stores/queryClient";
import { useWorkspaceStore } from "../../stores/workspace";
import { installFakeHost } from "../../test/fakeHost";
import { installMemoryFs } from "../../test/memoryFs";
import { getActiveEditorView } from "../activeEditorView";
import { FileEditor } from "../FileEditor";
import { splitIntoChunks } from "../markdown/chunkSplitter";

const NOTE = "/w/long.md";
// Reading and drawing 75,000 characters twice in jsdom: on a loaded machine
// a step can take many seconds, and each wait ends when its step did.
const PATIENT = { timeout: 90_000 };

// Emphasis nested 140 deep in one paragraph: nothing the shape scan looks at
// (no quote or list nesting, a short line), yet past the rich editor's bound
// on syntax depth.
const DEEP =
  Array.from({ length: 140 }, (_, i) => (i % 2 ? "*" : "_") + "a ").join("") +
  "x" +
  Array.from({ length: 140 }, (_, i) => " b" + ((139 - i) % 2 ? "*" : "_")).join("");

const line = (i: number) => (i % 10 === 0 ? `## Part ${i}` : `Paragraph ${i}  with *odd*   spacing.`);
const paragraphs = (from: number, to: number) =>
  Array.from({ length: to - from }, (_, i) => line(from + i)).join("\n\n") + "\n\n";

// Under 80,000 characters, in chunks of about 8,000; the deep paragraph
// sits in one of the last.
const TEXT = "---\ntitle: Long\n---\n" + paragraphs(0, 1700) + DEEP + "\n\n" + paragraphs(1700, 1900);
const MINE = TEXT.replace("## Part 0", "## Mine Part 0");

beforeEach(() => {
  queryClient.clear();
  clearBaseline(NOTE);
  releaseSaves(NOTE, { discard: true });
  useSaveStatusStore.setState({ failedFiles: {}, conflicts: {}, pulsing: false, lastSavedAt: null });
  useExternalChangeStore.setState({ pendingExternal: {}, changedFiles: {} });
});
afterEach(async () => {
  await autoSaver.flush();
});

// The pane starts inactive, which holds the loading back until `resume`.
function openEditor() {
  const disk = installMemoryFs(installFakeHost(), { [NOTE]: TEXT });
  useWorkspaceStore.setState({
    openTabs: [{ filePath: NOTE, workspacePath: "/w", scrollPosition: 0 }],
    closedTabs: [],
  });
  const rendered = render(
    <QueryClientProvider client={queryClient}>
      <div className="editor-area__content" data-active="false">
        <FileEditor filePath={NOTE} workspacePath="/w" active />
      </div>
    </QueryClientProvider>,
  );
  const pane = rendered.container.querySelector<HTMLElement>(".editor-area__content")!;
  const resume = () => pane.setAttribute("data-active", "true");
  return { disk, pane, resume, rendered };
}

async function richView(): Promise<RichView> {
  let view: RichView | null = null;
  await waitFor(() => {
    view = getActiveEditorView();
    expect(view).not.toBeNull();
  }, PATIENT);
  return view!;
}

// The opening has stopped: the progress mark is gone.
const stopped = () =>
  waitFor(
    () => expect(document.querySelector(".editor-content")?.hasAttribute("data-hydrated-fraction")).toBe(false),
    PATIENT,
  );

// The note is in the long-note editor, with the notice; what it shows.
async function switched(): Promise<string> {
  expect((await screen.findByRole("status", {}, PATIENT)).textContent).toBe(
    "Opened in the long-note editor: the rich editor could not read it.",
  );
  expect(document.querySelector(".ProseMirror")).toBeNull();
  // The notice can show a moment before the long-note editor is mounted.
  const editor = await waitFor(() => {
    const found = document.querySelector<HTMLElement>(".long-note .cm-editor");
    expect(found).not.toBeNull();
    return found!;
  }, PATIENT);
  const shown = EditorView.findFromDOM(editor);
  return shown!.state.doc.toString();
}

// A key as the page delivers it: to the focused editor, at its caret; lost
// when no editor that takes text has the focus.
function typeKey(key: string): void {
  const focused = document.activeElement;
  const long = focused?.closest<HTMLElement>(".cm-editor");
  const shown = long ? EditorView.findFromDOM(long) : null;
  if (shown) return shown.dispatch(shown.state.replaceSelection(key), { userEvent: "input.type" });
  const rich = getActiveEditorView();
  if (rich && rich.editable && focused && rich.dom.contains(focused)) rich.dispatch(rich.state.tr.insertText(key));
}

async function saved(disk: ReturnType<typeof installMemoryFs>): Promise<string> {
  await waitFor(async () => {
    await autoSaver.flush();
    expect(disk.writes.length).toBeGreaterThan(0);
  }, PATIENT);
  return disk.files.get(NOTE)!;
}

describe("a long note with a chunk the rich editor cannot read", { timeout: 300_000 }, () => {
  it("the chunk really is a later one", () => {
    const split = splitIntoChunks(TEXT.slice(TEXT.indexOf("---\n", 4) + 4));
    expect(split.firstChunk).not.toContain(DEEP);
    expect(split.restChunks.length).toBeGreaterThan(4);
    expect(split.restChunks.findIndex((c) => c.includes(DEEP))).toBeGreaterThan(2);
  });

  it("an edit far from the chunk saves the whole note, the chunk byte for byte", async () => {
    const { disk, resume } = openEditor();
    const view = await richView();
    view.dispatch(view.state.tr.insertText("Mine ", 1));
    resume();
    await stopped();
    expect(await saved(disk)).toBe(MINE);
    // It goes on from the edited text, the chunk in it.
    const shown = await switched();
    expect(shown).toContain("## Mine Part 0");
    expect(shown).toContain(DEEP);
  });

  it("an edit in a chunk loaded before the failing one is kept with the rest", async () => {
    const { disk, pane, resume } = openEditor();
    const view = await richView();
    // Held again as soon as the first loaded blocks are in.
    const shell = document.querySelector<HTMLElement>(".editor-content")!;
    const hold = new MutationObserver(() => pane.setAttribute("data-active", "false"));
    hold.observe(shell, { attributes: true, attributeFilter: ["data-hydrated-fraction"] });
    const first = view.state.doc.childCount;
    resume();
    await waitFor(() => expect(view.state.doc.childCount).toBeGreaterThan(first), PATIENT);
    hold.disconnect();
    let at = -1;
    let text = "";
    view.state.doc.forEach((node, pos) => {
      if (node.type.name === "paragraph" && node.content.size > 0)
        [at, text] = [pos + node.nodeSize - 1, node.textContent];
    });
    const n = Number(/^Paragraph (\d+)/.exec(text)![1]);
    expect(n).toBeGreaterThan(first);
    view.dispatch(view.state.tr.insertText("Z", at));
    resume();
    await stopped();
    expect(await saved(disk)).toBe(TEXT.replace(`\n${line(n)}\n`, `\n${line(n)}Z\n`));
    await switched();
  });

  it("keys typed before and during the move land where the caret was, and it stays there", async () => {
    const { disk, resume } = openEditor();
    const view = await richView();
    // The caret after "spacing" in paragraph 3, past emphasis and a heading.
    let at = -1;
    view.state.doc.forEach((node, pos) => {
      if (node.textContent.startsWith("Paragraph 3 ")) at = pos + 1 + node.textContent.indexOf(" spacing") + 8;
    });
    view.focus();
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at)));
    typeKey("A");
    // The keys that come in once the rich editor has turned read-only, as
    // the page delivers them: right after that step, and a task later.
    const typing = new MutationObserver(() => {
      if (view.dom.getAttribute("contenteditable") !== "false") return;
      typing.disconnect();
      typeKey("B");
      setTimeout(() => typeKey("C"), 0);
    });
    typing.observe(view.dom, { attributes: true, attributeFilter: ["contenteditable"] });
    resume();
    await switched();
    const shown = EditorView.findFromDOM(document.querySelector<HTMLElement>(".long-note .cm-editor")!)!;
    const typed = "Paragraph 3  with *odd*   spacingABC.";
    await waitFor(() => expect(shown.state.doc.toString()).toContain(typed), PATIENT);
    expect(shown.state.selection.main.head).toBe(shown.state.doc.toString().indexOf(typed) + typed.length - 1);
    const wanted = TEXT.replace("Paragraph 3  with *odd*   spacing.", typed);
    await waitFor(async () => {
      await autoSaver.flush();
      expect(disk.files.get(NOTE)).toBe(wanted);
    }, PATIENT);
  });

  it("without an edit it writes nothing, and the long-note editor shows the whole note", async () => {
    const { disk, resume } = openEditor();
    await richView();
    resume();
    const shown = await switched();
    await autoSaver.flush();
    expect(disk.writes).toEqual([]);
    expect(shown).toContain(DEEP);
  });

  // Both load the rest at once before the last save, meeting the chunk.
  it.each([
    ["closing the tab", (r: ReturnType<typeof openEditor>) => r.rendered.unmount()],
    ["the quit flush", async () => (installDocumentLayer(), await prepareForQuit())],
  ])("%s while it loads, after an edit, saves the whole note", async (_, leave) => {
    const opened = openEditor();
    const view = await richView();
    view.dispatch(view.state.tr.insertText("Mine ", 1));
    await act(async () => void (await leave(opened)));
    expect(await saved(opened.disk)).toBe(MINE);
  });

  it("a version from disk that came in while it loaded is merged with the edits, the chunk kept", async () => {
    const { disk, resume } = openEditor();
    const view = await richView();
    view.dispatch(view.state.tr.insertText("Mine ", 1));
    const theirs = TEXT.replace("Paragraph 1  with", "Paragraph one with");
    disk.external(NOTE, theirs);
    expect(
      await applyExternalChange(
        NOTE,
        defaultExternalChangeOps(() => [NOTE]),
      ),
    ).toBe("reflected");
    resume();
    await stopped();
    // The edits meet that version as a conflict, whole.
    expect(getCachedContent(NOTE)).toBe(MINE);
    await switched();
    await waitFor(async () => {
      await autoSaver.flush();
      expect(disk.files.get(NOTE)).toBe(MINE.replace("Paragraph 1  with", "Paragraph one with"));
    }, PATIENT);
    for (const w of disk.writes) expect(w.contents).toContain(DEEP);
  });

  it("without an edit, a version from disk that came in while it loaded is what the long-note editor shows", async () => {
    const { disk, resume } = openEditor();
    await richView();
    const theirs = TEXT.replace("Paragraph 1  with", "Paragraph one with");
    disk.external(NOTE, theirs);
    expect(
      await applyExternalChange(
        NOTE,
        defaultExternalChangeOps(() => [NOTE]),
      ),
    ).toBe("reflected");
    resume();
    const shown = await switched();
    expect(shown).toContain("Paragraph one with");
    expect(shown).toContain(DEEP);
    await autoSaver.flush();
    expect(disk.writes).toEqual([]);
  });
});
