import { EditorState, EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, test } from "vitest";
import { autoSaver, clearBaseline, getCachedContent, setCachedContent } from "../documents";
import { SourceHandleContext, type SourceHandle } from "./sourceHandle";
import { queryClient } from "../stores/queryClient";
import { installFakeHost } from "../test/fakeHost";
import { installMemoryFs } from "../test/memoryFs";
import { continuationField, recordNumber } from "./csvRecords";
import { findField, sourceFind, sourceFindController } from "./find";
import { jsonEnter, jsonKeys } from "./jsonKeys";
import SourceEditor from "./SourceEditor";

// jsdom has no layout; CodeMirror's measuring asks for boxes.
const emptyRect = () =>
  ({ x: 0, y: 0, left: 0, top: 0, right: 0, bottom: 0, width: 0, height: 0, toJSON: () => ({}) }) as DOMRect;
const emptyRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
for (const proto of [Range.prototype, Element.prototype]) {
  const p = proto as unknown as Record<string, unknown>;
  if (typeof p.getClientRects !== "function") p.getClientRects = emptyRects;
  if (typeof p.getBoundingClientRect !== "function") p.getBoundingClientRect = emptyRect;
}

const views: EditorView[] = [];
function viewOf(doc: string, extensions = [jsonKeys()], head = 0) {
  const view = new EditorView({
    state: EditorState.create({ doc, extensions, selection: EditorSelection.cursor(head) }),
    parent: document.body,
  });
  views.push(view);
  return view;
}
afterEach(() => views.splice(0).forEach((v) => v.destroy()));

describe("CSV record numbers", () => {
  test("a header, a record over three lines, then two records", () => {
    const doc = 'name,note\nAda,"one\ntwo\nthree"\nBob,x\nCy,y';
    const state = EditorState.create({ doc, extensions: [continuationField] });
    const numbers = Array.from({ length: state.doc.lines }, (_, i) => recordNumber(state, i + 1, true));
    expect(numbers).toEqual(["", "1", "", "", "2", "3"]);
    expect(recordNumber(state, 1, false)).toBe("1");
    // An edit that closes the quote early renumbers the lines after it.
    const next = state.update({ changes: { from: doc.indexOf("one") + 3, insert: '"' } }).state;
    expect(Array.from({ length: next.doc.lines }, (_, i) => recordNumber(next, i + 1, true))).toEqual([
      "",
      "1",
      "2",
      "3",
      "",
      "",
    ]);
  });
});

describe("JSON Enter and Tab", () => {
  test("after an opening bracket in a tab-indented file, one tab more", () => {
    const doc = '{\n\t"a": {\n\t}\n}';
    const view = viewOf(doc, [jsonKeys()], doc.indexOf("{\n\t}") + 1);
    jsonEnter(view);
    expect(view.state.doc.toString()).toBe('{\n\t"a": {\n\t\t\n\t}\n}');
    expect(view.state.selection.main.head).toBe(doc.indexOf("{\n\t}") + 4);
  });

  test("between braces: an indented empty line with the closing brace below", () => {
    const view = viewOf("{}", [jsonKeys()], 1);
    jsonEnter(view);
    expect(view.state.doc.toString()).toBe("{\n  \n}");
    expect(view.state.selection.main.head).toBe(4);
  });
});

describe("find", () => {
  test('"a" in "aaA" finds one hit per character; hits follow edits', () => {
    const view = viewOf("aaA", [sourceFind()]);
    const find = sourceFindController(view);
    expect(find.update("a", false)).toEqual({ currentIndex: 0, total: 3 });
    expect(find.update("a", true)?.total).toBe(2);
    find.update("a", false);
    expect(find.step(1)).toEqual({ currentIndex: 0, total: 3 });
    expect(find.step(1)).toEqual({ currentIndex: 1, total: 3 });
    view.dispatch({ changes: { from: 0, insert: "xx" } });
    expect(view.state.field(findField).starts).toEqual([2, 3, 4]);
    view.dispatch({ changes: { from: 2, to: 3, insert: "b" } });
    expect(view.state.field(findField).starts).toEqual([3, 4]);
  });
});

describe("the editor", () => {
  const PATH = "/w/data.json";
  afterEach(() => {
    queryClient.clear();
    clearBaseline(PATH);
  });

  test("a replace through the handle is saved with the file's CRLF kept", async () => {
    const text = '{\r\n  "a": 1\r\n}\r\n';
    const disk = installMemoryFs(installFakeHost(), { [PATH]: text });
    setCachedContent(PATH, text);
    let handle: SourceHandle | null = null;
    const publish = (h: SourceHandle | null) => (handle = h);
    render(
      <SourceHandleContext.Provider value={publish}>
        <SourceEditor filePath={PATH} content={text} active={false} source={{ kind: "json" }} />
      </SourceHandleContext.Provider>,
    );
    expect(handle!.readText()).toBe('{\n  "a": 1\n}\n');
    await act(async () => {
      handle!.replace(9, 1, "2");
      await new Promise((r) => setTimeout(r, 200));
      await autoSaver.flush();
    });
    expect(getCachedContent(PATH)).toBe('{\r\n  "a": 2\r\n}\r\n');
    expect(disk.files.get(PATH)).toBe('{\r\n  "a": 2\r\n}\r\n');
  });
});
