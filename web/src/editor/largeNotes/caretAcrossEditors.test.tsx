// A note opened again in the other editor (it grew past the long-note
// threshold, or shrank under it): the tab's caret opens where it was.
import { EditorView } from "@codemirror/view";
import { TextSelection } from "@milkdown/kit/prose/state";
import { QueryClientProvider } from "@tanstack/react-query";
import { render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { autoSaver, clearBaseline, releaseSaves } from "../../documents";
import { queryClient } from "../../stores/queryClient";
import { useWorkspaceStore } from "../../stores/workspace";
import { installFakeHost } from "../../test/fakeHost";
import { installMemoryFs } from "../../test/memoryFs";
import { getActiveEditorView } from "../activeEditorView";
import { FileEditor } from "../FileEditor";
import { LONG_NOTE_BLOCKS_KEY } from "../long-note/longNoteDecision";

const NOTE = "/w/switch.md";
const TEXT = "---\ntitle: Switch\n---\n# Title\n\nSome *odd*   text [here](./x.md).\n\n- one\n- two *x* three\n";

beforeEach(() => {
  queryClient.clear();
  clearBaseline(NOTE);
  releaseSaves(NOTE, { discard: true });
  localStorage.removeItem(LONG_NOTE_BLOCKS_KEY);
  installMemoryFs(installFakeHost(), { [NOTE]: TEXT });
  useWorkspaceStore.setState({
    openTabs: [{ filePath: NOTE, workspacePath: "/w", scrollPosition: 0 }],
    closedTabs: [],
  });
});
afterEach(async () => {
  localStorage.removeItem(LONG_NOTE_BLOCKS_KEY);
  await autoSaver.flush();
});

const openIn = (editor: "rich" | "long") => {
  if (editor === "long") localStorage.setItem(LONG_NOTE_BLOCKS_KEY, "1");
  else localStorage.removeItem(LONG_NOTE_BLOCKS_KEY);
  return render(
    <QueryClientProvider client={queryClient}>
      <div className="editor-area__content" data-active="true">
        <FileEditor filePath={NOTE} workspacePath="/w" active />
      </div>
    </QueryClientProvider>,
  );
};

const longView = () =>
  waitFor(() => {
    const found = document.querySelector<HTMLElement>(".long-note .cm-editor");
    expect(found).not.toBeNull();
    return EditorView.findFromDOM(found!)!;
  });

const richView = () =>
  waitFor(() => {
    const view = getActiveEditorView();
    expect(view).not.toBeNull();
    return view!;
  });

const tabCaret = () => useWorkspaceStore.getState().openTabs[0]!.cursorPosition;

describe("a tab's caret across the rich and the long-note editor", () => {
  it("stays before the same character both ways", async () => {
    // The rich editor, its caret in "three" after "thr".
    let shown = openIn("rich");
    const rich = await richView();
    let at = -1;
    rich.state.doc.descendants((n, pos) => {
      if (n.isText && n.text!.includes("three")) at = pos + n.text!.indexOf("three") + 3;
    });
    rich.dispatch(rich.state.tr.setSelection(TextSelection.create(rich.state.doc, at)));
    shown.unmount();
    expect(tabCaret()).toBe(TEXT.indexOf("three") + 3);

    // The long-note editor holds the body: the caret is there, then moves
    // into "odd".
    shown = openIn("long");
    const long = await longView();
    const head = long.state.selection.main.head;
    expect(long.state.doc.sliceString(head - 11, head)).toBe("two *x* thr");
    long.dispatch({ selection: { anchor: long.state.doc.toString().indexOf("odd") + 2 } });
    shown.unmount();
    expect(tabCaret()).toBe(TEXT.indexOf("odd") + 2);

    shown = openIn("rich");
    const again = await richView();
    await waitFor(() => {
      const { from } = again.state.selection;
      expect(again.state.doc.textBetween(from - 7, from + 1)).toBe("Some odd");
    });
    shown.unmount();
  });
});
