import { afterEach, describe, expect, test, vi } from "vitest";
import { TextSelection } from "@milkdown/kit/prose/state";
import { runEditorCommand } from "./commands";
import { insertionMarkOf } from "./insertionMarker";
import { linkEditingKey, linkRangeAt, looksLikeUrl, normaliseHref } from "./linkEditing";
import { useLinkEditorStore, useWikilinkPickerStore } from "./popupStores";
import { popupTargetFor, wikilinkText } from "./popupTarget";
import { caretAt, press, richEditor, type, type TestEditor } from "./test/richEditor";
import { wikilinkTriggerAt } from "./wikilinkTrigger";

let ed: TestEditor | null = null;

function pasteHtml(e: TestEditor, html: string) {
  const event = new Event("paste", { bubbles: true, cancelable: true });
  const data: Record<string, string> = { "text/html": html, "text/plain": "" };
  Object.defineProperty(event, "clipboardData", {
    value: { types: Object.keys(data), files: [], getData: (t: string) => data[t] ?? "" },
  });
  e.view.dom.dispatchEvent(event);
}
afterEach(async () => {
  useWikilinkPickerStore.getState().close();
  useLinkEditorStore.getState().close();
  await ed?.destroy();
  ed = null;
  vi.useRealTimers();
});

describe("inline wikilink trigger", () => {
  test.each([
    ["see [[No", "", "No"],
    ["see [[", "", ""],
    ["see [[No", "]] after", null],
    ["see [[No", " [[x]]", "No"],
    ["see [[a|b", "", null],
    ["see [[a]", "", null],
    ["plain", "", null],
  ])("%j before, %j after", async (before, after, query) => {
    ed = await richEditor(`${before}${after}\n`);
    ed.view.dispatch(ed.view.state.tr.setSelection(TextSelection.create(ed.view.state.doc, 1 + before.length)));
    const t = wikilinkTriggerAt(ed.view.state);
    expect(t?.query ?? null).toBe(query);
    if (t) expect(t.from).toBe(1 + before.lastIndexOf("[["));
  });

  test("typing opens the picker, Escape dismisses it at that place until the trigger fails once", async () => {
    ed = await richEditor("x\n");
    vi.spyOn(ed.view, "hasFocus").mockReturnValue(true);
    caretAt(ed.view, "x");
    type(ed.view, " [[No");
    let s = useWikilinkPickerStore.getState();
    expect(s).toMatchObject({ open: true, source: "inline", query: "No", from: 3 });
    type(ed.view, "t");
    expect(useWikilinkPickerStore.getState().query).toBe("Not");
    press(ed.view, "Escape");
    expect(useWikilinkPickerStore.getState().open).toBe(false);
    type(ed.view, "e");
    expect(useWikilinkPickerStore.getState().open).toBe(false);
    type(ed.view, " ]");
    type(ed.view, "[[");
    s = useWikilinkPickerStore.getState();
    expect(s.open).toBe(true);
  });

  test("inserting a result writes the link without a note extension and puts the caret after it", async () => {
    ed = await richEditor("go [[No\n");
    const target = popupTargetFor(ed.view);
    target.insertWikilink(4, 8, "Notes/Plan.MD");
    expect(ed.markdown()).toBe("go [[Notes/Plan]]\n");
    expect(ed.view.state.selection.from).toBe(4 + "[[Notes/Plan]]".length);
    expect(wikilinkText("a.txt")).toBe("[[a]]");
    expect(wikilinkText("a.png")).toBe("[[a.png]]");
  });

  test("from the slash menu the insertion mark shows and closing clears it", async () => {
    ed = await richEditor("x\n");
    caretAt(ed.view, "x");
    runEditorCommand("wikilink", ed.view);
    expect(insertionMarkOf(ed.view.state)).toBe(2);
    expect(ed.view.dom.querySelector(".lirn-insertion-mark")).toBeTruthy();
    useWikilinkPickerStore.getState().close();
    expect(insertionMarkOf(ed.view.state)).toBeNull();
  });
});

describe("links", () => {
  test.each([
    ["https://a.b/c", true],
    ["mailto:x@y.z", true],
    ["example.com/path", true],
    ["hello world", false],
    ["word", false],
  ])("%j looks like a URL: %s", (t, want) => expect(looksLikeUrl(t)).toBe(want));

  test.each([
    ["example.com", "https://example.com"],
    ["https://x.y", "https://x.y"],
    ["#anchor", "#anchor"],
    ["notes/a.md", "notes/a.md"],
  ])("%j is stored as %j", (h, want) => expect(normaliseHref(h)).toBe(want));

  test("the link command seeds the editor from the selection and highlights the range while open", async () => {
    ed = await richEditor("visit example.com now\n");
    const from = caretAt(ed.view, "example.com", "before");
    ed.view.dispatch(ed.view.state.tr.setSelection(TextSelection.create(ed.view.state.doc, from, from + 11)));
    runEditorCommand("link", ed.view);
    const s = useLinkEditorStore.getState();
    expect(s).toMatchObject({
      open: true,
      initialHref: "example.com",
      initialLabel: "example.com",
      editingExisting: false,
    });
    expect(linkEditingKey.getState(ed.view.state)).toEqual({ from, to: from + 11 });
    expect(ed.view.dom.querySelector(".lirn-link-editing-selection")?.textContent).toBe("example.com");
    s.target!.applyLink(s.from, s.to, s.initialHref, s.initialLabel);
    s.close();
    expect(linkEditingKey.getState(ed.view.state)).toBeNull();
    expect(ed.markdown()).toBe("visit [example.com](https://example.com) now\n");
  });

  // However the link was made, text typed at its end is plain.
  test.each([
    [
      "the link editor",
      (e: TestEditor) => {
        runEditorCommand("link", e.view);
        const s = useLinkEditorStore.getState();
        s.target!.applyLink(s.from, s.to, "https://example.org/docs", "the docs");
        s.close();
      },
    ],
    ["the input rule", (e: TestEditor) => type(e.view, "[the docs](https://example.org/docs)")],
    ["a paste", (e: TestEditor) => pasteHtml(e, '<a href="https://example.org/docs">the docs</a>')],
  ])("typing after a link made by %s gives plain text", async (_n, makeLink) => {
    ed = await richEditor("See\n");
    caretAt(ed.view, "See");
    type(ed.view, " ");
    makeLink(ed);
    type(ed.view, " and more");
    expect(ed.markdown()).toBe("See [the docs](https://example.org/docs) and more\n");
  });

  test("a click inside a link finds the whole run carrying it", async () => {
    ed = await richEditor("a [one **two** three](u) b\n");
    const pos = caretAt(ed.view, "two", "before") + 1;
    const r = linkRangeAt(ed.view.state, pos)!;
    expect(ed.view.state.doc.textBetween(r.from, r.to)).toBe("one two three");
  });
});
