import { afterEach, describe, expect, test } from "vitest";
import { CellSelection } from "@milkdown/kit/prose/tables";
import { caretAt, richEditor, type TestEditor } from "./test/richEditor";
import { gridFromHtml, gridFromText, handleTablePaste } from "./tablePaste";
import { pastedMarkdown, pickMarkers } from "./pastedMarkdown";
import { DEFAULT_STYLE } from "../markdown/style";

let ed: TestEditor | null = null;
afterEach(async () => {
  await ed?.destroy();
  ed = null;
});

function clipboard(data: Record<string, string>): ClipboardEvent {
  const e = new Event("paste", { cancelable: true }) as ClipboardEvent;
  Object.defineProperty(e, "clipboardData", { value: { getData: (t: string) => data[t] ?? "" } });
  return e;
}

const cells = (e: TestEditor) => {
  const rows: string[][] = [];
  e.view.state.doc.child(0).forEach((row) => {
    const r: string[] = [];
    row.forEach((c) => r.push(c.textContent));
    rows.push(r);
  });
  return rows;
};
const aligns = (e: TestEditor) => {
  const out: string[] = [];
  e.view.state.doc.child(0).lastChild!.forEach((c) => out.push(c.attrs.alignment));
  return out;
};

const SHEET = `<meta charset="utf-8"><style>td{color:red}</style><table><tr><td>1</td><td>2</td><td>3</td></tr><tr><td>4</td><td>5</td></tr><tr><td>7</td><td>8</td><td>9</td></tr></table>`;

describe("reading pasted cells", () => {
  test("one table whose text is the whole paste gives padded rows; anything else is not cells", () => {
    expect(gridFromHtml(SHEET)).toEqual([
      ["1", "2", "3"],
      ["4", "5", ""],
      ["7", "8", "9"],
    ]);
    expect(gridFromHtml("<p>intro</p><table><tr><td>1</td></tr></table>")).toBeNull();
    expect(gridFromHtml("<table><tr><td>1</td></tr></table><table><tr><td>2</td></tr></table>")).toBeNull();
    expect(gridFromText("a\tb\nc\td\n")).toEqual([
      ["a", "b"],
      ["c", "d"],
    ]);
    expect(gridFromText("just words")).toBeNull();
  });

  test("clipboard HTML never runs in the page", () => {
    const w = window as unknown as { pwned?: boolean };
    gridFromHtml(`<table><tr><td><img src="x" onerror="window.pwned=true">1</td></tr></table>`);
    expect(w.pwned).toBeUndefined();
  });
});

describe("pasting into a table", () => {
  const TABLE = "| h1 | h2 | h3 |\n| :- | -: | - |\n| a | b | c |\n| d | e | f |\n| g | h | i |\n";

  test("an HTML table into a 2×2 cell selection fills exactly those four cells", async () => {
    ed = await richEditor(TABLE);
    const view = ed.view;
    const from = caretAt(view, "a");
    const to = caretAt(view, "e");
    const $a = view.state.doc.resolve(from);
    const $e = view.state.doc.resolve(to);
    view.dispatch(
      view.state.tr.setSelection(
        CellSelection.create(view.state.doc, $a.before($a.depth - 1), $e.before($e.depth - 1)),
      ),
    );
    expect(handleTablePaste(view, clipboard({ "text/html": SHEET, "text/plain": "1\t2\t3\n4\t5\n7\t8\t9" }))).toBe(
      true,
    );
    expect(cells(ed)).toEqual([
      ["h1", "h2", "h3"],
      ["1", "2", "c"],
      ["4", "5", "f"],
      ["g", "h", "i"],
    ]);
    expect(aligns(ed)).toEqual(["left", "right", null]);
  });

  test("from the caret the cells grow the table, header row cells included", async () => {
    ed = await richEditor("| x | y |\n| - | - |\n| a | b |\n");
    caretAt(ed.view, "b");
    expect(handleTablePaste(ed.view, clipboard({ "text/plain": "1\t2\n3\t4" }))).toBe(true);
    expect(cells(ed)).toEqual([
      ["x", "y", ""],
      ["a", "1", "2"],
      ["", "3", "4"],
    ]);
    expect(ed.view.state.doc.child(0).child(0).child(2).type.name).toBe("table_header");
  });

  test("plain words into a cell selection fill one cell; with only a caret they go to the default paste", async () => {
    ed = await richEditor("| x | y |\n| - | - |\n| a | b |\n");
    expect(handleTablePaste(ed.view, clipboard({ "text/plain": "hello" }))).toBe(false);
    const view = ed.view;
    const $a = view.state.doc.resolve(caretAt(view, "a"));
    const $b = view.state.doc.resolve(caretAt(view, "b"));
    view.dispatch(
      view.state.tr.setSelection(
        CellSelection.create(view.state.doc, $a.before($a.depth - 1), $b.before($b.depth - 1)),
      ),
    );
    expect(handleTablePaste(view, clipboard({ "text/plain": "hello" }))).toBe(true);
    expect(cells(ed)).toEqual([
      ["x", "y"],
      ["hello", "b"],
    ]);
  });
});

describe("pastedMarkdown", () => {
  test("HTML into a quoted list item gives the item's text without its markers", async () => {
    const md = await pastedMarkdown({ html: "<p>Hello <strong>world</strong></p>" }, DEFAULT_STYLE, {
      containers: [{ kind: "quote" }, { kind: "bullet" }],
      textBefore: false,
      textAfter: false,
    });
    expect(md).toBe("Hello **world**");
  });

  test.each([
    ["between words", true, true, "mid **b**"],
    ["after text", true, false, "mid **b**"],
    ["before text", false, true, "mid **b**"],
  ])("%s inside a numbered item", async (_n, textBefore, textAfter, want) => {
    const md = await pastedMarkdown({ html: "mid <b>b</b>" }, DEFAULT_STYLE, {
      containers: [{ kind: "ordered", number: 3 }],
      textBefore,
      textAfter,
    });
    expect(md).toBe(want);
  });

  test("two paragraphs in a quote continue with the quote marker", async () => {
    const md = await pastedMarkdown({ html: "<p>one</p><p>two</p>" }, DEFAULT_STYLE, {
      containers: [{ kind: "quote" }],
      textBefore: false,
      textAfter: false,
    });
    expect(md).toBe("one\n>\n> two");
  });

  test("content holding the marker characters themselves keeps them and cuts right", async () => {
    const text = "a\uE000b\uE001c\uE002d";
    expect(pickMarkers(text)).toEqual(["\uE003", "\uE004", "\uE005"]);
    const md = await pastedMarkdown({ html: `<p>${text}</p>` }, DEFAULT_STYLE, {
      containers: [{ kind: "quote" }, { kind: "bullet" }],
      textBefore: true,
      textAfter: true,
    });
    expect(md).toBe(text);
  });

  test("code becomes a fenced block in its language; nothing pasted gives null", async () => {
    const md = await pastedMarkdown({ code: "let x = 1;", language: "ts" }, DEFAULT_STYLE, {
      containers: [],
      textBefore: false,
      textAfter: false,
    });
    expect(md).toBe("```ts\nlet x = 1;\n```");
    expect(
      await pastedMarkdown({ text: "" }, DEFAULT_STYLE, { containers: [], textBefore: false, textAfter: false }),
    ).toBeNull();
  });
});
