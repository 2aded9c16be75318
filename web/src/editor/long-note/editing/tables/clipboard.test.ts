import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { copyCells, pasteAtCell, pastedBlock, pasteIntoRect } from "./clipboard";
import { tableAt } from "./model";

function table(rows: number, cols: number, fill = (r: number, c: number) => `${r}${c}`): string {
  const line = (cells: string[]) => "| " + cells.join(" | ") + " |";
  const out = [
    line(Array.from({ length: cols }, (_, c) => fill(0, c))),
    line(Array.from({ length: cols }, () => "---")),
  ];
  for (let r = 1; r < rows; r++) out.push(line(Array.from({ length: cols }, (_, c) => fill(r, c))));
  return out.join("\n");
}

const cellsOf = (state: EditorState) => {
  const m = tableAt(state, 0)!;
  return m.rows.map((r) => r.cells.map((c) => state.sliceDoc(c.from, c.to)));
};

describe("cell clipboard", () => {
  it("copies a rectangle as text, marked HTML and source cells", () => {
    const state = EditorState.create({ doc: "| **a** | b |\n| :-: | --- |\n| [x](javascript:alert(1)) | 2 \\| 3 |" });
    const out = copyCells(state, tableAt(state, 0)!, { top: 0, left: 0, bottom: 1, right: 1 });
    expect(out.cells).toEqual([
      ["**a**", "b"],
      ["[x](javascript:alert(1))", "2 \\| 3"],
    ]);
    expect(out.text).toBe("a\nb\nx\n2 | 3");
    expect(out.html).toContain('data-pm-slice="1 1 -2 []"');
    expect(out.html).toContain('<th style="text-align: center"><p><strong>a</strong></p></th>');
    expect(out.html).not.toContain("javascript");
  });

  it.each([
    ["cells type first", { cells: '[["a","b"]]', text: "x" }, [["a", "b"]]],
    ["an HTML table, escaped", { html: "<table><tr><td> a|b </td><td>c</td></tr></table>" }, [["a\\|b", "c"]]],
    [
      "a Markdown table in plain text",
      { text: "| a | b |\n|---|---|\n| 1 | 2 |" },
      [
        ["a", "b"],
        ["1", "2"],
      ],
    ],
    ["plain text as one cell", { text: "x|y\nz" }, [["x\\|y<br />z"]]],
    ["unreadable cell data", { cells: "{nope", text: "x" }, null],
  ])("reads %s", (_n, data, expected) => {
    expect(pastedBlock(data)).toEqual(expected);
  });

  it("a 2×2 block pasted into a 4×4 selection is repeated", () => {
    const state = EditorState.create({ doc: table(5, 4) });
    const spec = pasteIntoRect(state, tableAt(state, 0)!, { top: 1, left: 0, bottom: 4, right: 3 }, [
      ["a", "b"],
      ["c", "d"],
    ])!;
    expect(cellsOf(state.update(spec).state).slice(1)).toEqual([
      ["a", "b", "a", "b"],
      ["c", "d", "c", "d"],
      ["a", "b", "a", "b"],
      ["c", "d", "c", "d"],
    ]);
  });

  it("a 3×3 block pasted into the last cell of a 2×2 table grows it to 4×4", () => {
    const state = EditorState.create({ doc: table(2, 2) + "\n\nafter" });
    const block = [
      ["a", "b", "c"],
      ["d", "e", "f"],
      ["g", "h", "i"],
    ];
    const { spec, rect } = pasteAtCell(state, tableAt(state, 0)!, 1, 1, block)!;
    const next = state.update(spec).state;
    expect(cellsOf(next)).toEqual([
      ["00", "01", "", ""],
      ["10", "a", "b", "c"],
      ["", "d", "e", "f"],
      ["", "g", "h", "i"],
    ]);
    expect(next.doc.toString().split("\n")[1]).toBe("| --- | --- | --- | --- |");
    expect(next.doc.toString().endsWith("\n\nafter")).toBe(true);
    expect(rect).toEqual({ top: 1, left: 1, bottom: 3, right: 3 });
  });
});
