import { afterEach, describe, expect, test, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { caretAt, richEditor, type, type TestEditor } from "../test/richEditor";
import { FindBar } from "../../../find-bar/FindBar";
import { findControllerOf, findInText, findKey, MAX_DECORATED, searchAll, setFindQuery, stepFind } from "./findPlugin";
import {
  closeFindBar,
  connectFindTarget,
  counterText,
  openFindBar,
  useFindBarStore,
  type FindController,
} from "../../../stores/findBar";

let ed: TestEditor | null = null;
afterEach(async () => {
  closeFindBar();
  useFindBarStore.setState({ query: "", caseSensitive: false, currentIndex: -1, total: 0 });
  await ed?.destroy();
  ed = null;
  vi.useRealTimers();
});

describe("matching", () => {
  test.each([
    [
      "case-sensitive, non-overlapping",
      "aaaa",
      "aa",
      true,
      [
        [0, 2],
        [2, 4],
      ],
    ],
    [
      "case-insensitive by lower-casing",
      "Foo foo FOO",
      "foo",
      false,
      [
        [0, 3],
        [4, 7],
        [8, 11],
      ],
    ],
    // "İ" lower-cases to two code units: the regular-expression path keeps offsets right.
    [
      "İ through the regular expression",
      "İSTANBUL and İstanbul",
      "İstanbul",
      false,
      [
        [0, 8],
        [13, 21],
      ],
    ],
    ["İ in the text shifts nothing", "İ x foo", "FOO", false, [[4, 7]]],
  ])("%s", (_n, text, q, cs, want) => {
    expect(findInText(text, { text: q, caseSensitive: cs })).toEqual(want);
  });

  test("inline leaves count as one character and never match", async () => {
    ed = await richEditor("a![i](x.png)b ab\n");
    const fs = searchAll(ed.view.state.doc, { text: "ab", caseSensitive: false });
    expect(fs.starts.length).toBe(1);
    expect(ed.view.state.doc.textBetween(fs.starts[0]!, fs.ends[0]!)).toBe("ab");
  });
});

describe("find in the rich editor", () => {
  test("5,000 matches decorate 2,000 around the current one", async () => {
    ed = await richEditor(Array.from({ length: 1000 }, (_, i) => `p${i} x x x x x`).join("\n\n") + "\n");
    caretAt(ed.view, "p600 ", "before");
    const info = setFindQuery(ed.view, { text: "x", caseSensitive: true });
    expect(info.total).toBe(5000);
    expect(info.currentIndex).toBe(3000);
    const marks = ed.view.dom.querySelectorAll(".ProseMirror-search-match");
    expect(marks.length).toBe(MAX_DECORATED);
    expect(ed.view.dom.querySelectorAll(".ProseMirror-active-search-match").length).toBe(1);
    const fs = findKey.getState(ed.view.state)!;
    const first = ed.view.state.doc.resolve(fs.starts[2000]!).parent.textContent;
    expect(marks[0]!.closest("p")!.textContent).toBe(first);
  });

  test("with a block window only the drawn blocks and the caret's block are highlighted", async () => {
    const { createBlockWindowPlugin, blockWindowKey } = await import("../../largeNotes/blockWindow");
    const { createRichEditor } = await import("../../richEditorSetup");
    const { DEFAULT_STYLE } = await import("../../markdown/style");
    const { interactionPlugins, interactionsMilkdownPlugin } = await import("../plugins");
    const { editorViewCtx } = await import("@milkdown/kit/core");
    const root = document.createElement("div");
    document.body.appendChild(root);
    const editor = await createRichEditor({
      root,
      body: Array.from({ length: 10 }, (_, i) => `b${i} hit`).join("\n\n") + "\n",
      style: DEFAULT_STYLE,
      use: [interactionsMilkdownPlugin((schema) => interactionPlugins(schema))],
      plugins: () => [createBlockWindowPlugin({ isLong: () => true, pane: () => null })],
    });
    const view = editor.ctx.get(editorViewCtx);
    try {
      view.dispatch(view.state.tr.setMeta(blockWindowKey, { window: [0, 3] }));
      caretAt(view, "b8", "after");
      setFindQuery(view, { text: "hit", caseSensitive: true });
      const lit = [...view.dom.querySelectorAll(".ProseMirror-search-match")].map((m) => m.closest("p")?.textContent);
      expect(lit).toEqual(["b0 hit", "b1 hit", "b2 hit", "b8 hit"]);
    } finally {
      await editor.destroy();
      root.remove();
    }
  });

  test("next and previous wrap; edits keep matches of untouched blocks and find new ones", async () => {
    ed = await richEditor("cat one\n\ncat two\n\nthree cat\n");
    caretAt(ed.view, "three");
    let info = setFindQuery(ed.view, { text: "cat", caseSensitive: false });
    expect(info).toEqual({ currentIndex: 2, total: 3 });
    info = stepFind(ed.view, 1);
    expect(info.currentIndex).toBe(0);
    info = stepFind(ed.view, -1);
    expect(info.currentIndex).toBe(2);

    caretAt(ed.view, "two");
    type(ed.view, " cat");
    const fs = findKey.getState(ed.view.state)!;
    const texts = fs.starts.map((s, i) => ed!.view.state.doc.textBetween(s, fs.ends[i]!));
    expect(texts).toEqual(["cat", "cat", "cat", "cat"]);
    expect(fs.starts).toEqual(searchAll(ed.view.state.doc, fs.query!).starts);
  });

  test("a deletion across blocks drops and shifts matches correctly", async () => {
    ed = await richEditor("cat a\n\ncat b\n\ncat c\n");
    setFindQuery(ed.view, { text: "cat", caseSensitive: true });
    const doc = ed.view.state.doc;
    ed.view.dispatch(ed.view.state.tr.delete(3, doc.child(0).nodeSize + 4));
    const fs = findKey.getState(ed.view.state)!;
    expect(fs.starts).toEqual(searchAll(ed.view.state.doc, fs.query!).starts);
  });
});

describe("find bar", () => {
  test.each([
    [{ query: "", currentIndex: -1, total: 0, searching: false }, ""],
    [{ query: "a", currentIndex: -1, total: 0, searching: true }, "Searching…"],
    [{ query: "a", currentIndex: -1, total: 0, searching: false }, "No matches"],
    [{ query: "a", currentIndex: -1, total: 1, searching: false }, "1 match"],
    [{ query: "a", currentIndex: -1, total: 12, searching: false }, "12 matches"],
    [{ query: "a", currentIndex: 2, total: 12, searching: false }, "3 of 12"],
  ])("counter %#", (s, text) => {
    expect(counterText(s)).toBe(text);
  });

  test("typing searches after the debounce; Enter steps; Escape closes and clears the highlights", async () => {
    ed = await richEditor("one dog two dog\n");
    const view = ed.view;
    vi.useFakeTimers();
    render(<FindBar filePath="/n.md" active register={() => connectFindTarget(findControllerOf(view))} />);
    act(() => openFindBar());
    const input = screen.getByPlaceholderText("Find in document");
    expect(screen.getByRole("search", { name: "Find in document" })).toBeTruthy();
    fireEvent.change(input, { target: { value: "dog" } });
    expect(useFindBarStore.getState().total).toBe(0);
    act(() => vi.advanceTimersByTime(180));
    expect(screen.getByText("1 of 2")).toBeTruthy();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(screen.getByText("2 of 2")).toBeTruthy();
    fireEvent.keyDown(input, { key: "Enter", shiftKey: true });
    expect(screen.getByText("1 of 2")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Match case" }));
    expect(screen.getByRole("button", { name: "Match case" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.keyDown(input, { key: "Escape" });
    expect(useFindBarStore.getState().open).toBe(false);
    expect(findKey.getState(view.state)!.query).toBeNull();
  });

  test("connecting an external controller clears the editor's highlights", async () => {
    ed = await richEditor("dog\n");
    openFindBar("dog");
    connectFindTarget(findControllerOf(ed.view));
    expect(findKey.getState(ed.view.state)!.starts.length).toBe(1);
    const other: FindController = { update: () => null, step: () => null, clear: vi.fn() };
    connectFindTarget(other);
    expect(findKey.getState(ed.view.state)!.query).toBeNull();
    expect(useFindBarStore.getState().searching).toBe(true);
  });

  test("changing the active tab closes the bar", async () => {
    const { rerender } = render(<FindBar filePath="/a.md" active register={() => null} />);
    act(() => openFindBar());
    expect(screen.queryByRole("search")).toBeTruthy();
    rerender(<FindBar filePath="/a.md" active={false} register={() => null} />);
    expect(useFindBarStore.getState().open).toBe(false);
  });
});
