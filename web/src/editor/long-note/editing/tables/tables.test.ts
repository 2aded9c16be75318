import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { show, stateOf } from "../test/caret";
import { insertTable, tableCommand, type TableCommandId } from "./commands";
import { escapeCellText, splitRow, tableAt } from "./model";

const T = "| a | b |\n| --- | :-: |\n| 1 | 2 |\n| 3 | 4 |";

describe("table model", () => {
  it("reads rows, cells, alignment and the quote prefix", () => {
    const state = EditorState.create({ doc: "> | a | b \\| c |\n> |:--|--:|\n> | 1 |  |" });
    const m = tableAt(state, 3)!;
    expect(m.columns).toBe(2);
    expect(m.prefix).toBe("> ");
    expect(m.align).toEqual(["left", "right"]);
    expect(m.rows.map((r) => r.cells.map((c) => state.sliceDoc(c.from, c.to)))).toEqual([
      ["a", "b \\| c"],
      ["1", ""],
    ]);
    const empty = m.rows[1]!.cells[1]!;
    expect(empty.from).toBe(empty.rawFrom + 1);
  });

  it.each([
    ["| a | b |", ["a", "b"]],
    ["a | b", ["a", "b"]],
    ["| a | b | ", ["a", "b"]],
    ["| a | b | c", ["a", "b", "c"]],
    ["| a \\| b |", ["a \\| b"]],
  ])("splits %j at unescaped pipes", (row, cells) => {
    expect(splitRow(row).map(([a, b]) => row.slice(a, b).trim())).toEqual(cells);
  });

  it("escapes pipes and line ends in cell text", () => {
    expect(escapeCellText("a|b\r\nc\rd")).toBe("a\\|b<br />c<br />d");
  });
});

describe("table commands", () => {
  const runCmd = (id: TableCommandId, rect = { top: 1, left: 0, bottom: 1, right: 0 }, doc = T) => {
    const state = EditorState.create({ doc });
    const spec = tableCommand(state, tableAt(state, doc.indexOf("|"))!, id, rect);
    return spec ? state.update(spec).state.doc.toString() : "(nothing)";
  };

  it.each([
    [
      "table-add-row-above",
      { top: 1, left: 0, bottom: 1, right: 0 },
      "| a | b |\n| --- | :-: |\n|  |  |\n| 1 | 2 |\n| 3 | 4 |",
    ],
    [
      "table-add-row-above",
      { top: 0, left: 0, bottom: 0, right: 0 },
      "| a | b |\n| --- | :-: |\n|  |  |\n| 1 | 2 |\n| 3 | 4 |",
    ],
    [
      "table-add-row-below",
      { top: 2, left: 0, bottom: 2, right: 0 },
      "| a | b |\n| --- | :-: |\n| 1 | 2 |\n| 3 | 4 |\n|  |  |",
    ],
    [
      "table-add-column-right",
      { top: 1, left: 0, bottom: 1, right: 0 },
      "| a |  | b |\n| --- | --- | :-: |\n| 1 |  | 2 |\n| 3 |  | 4 |",
    ],
    ["table-align-right", { top: 1, left: 0, bottom: 1, right: 0 }, "| a | b |\n| ---: | :-: |\n| 1 | 2 |\n| 3 | 4 |"],
    ["table-align-center", { top: 1, left: 1, bottom: 1, right: 1 }, "| a | b |\n| --- | :-: |\n| 1 | 2 |\n| 3 | 4 |"],
    ["table-delete-row", { top: 1, left: 0, bottom: 1, right: 0 }, "| a | b |\n| --- | :-: |\n| 3 | 4 |"],
    ["table-delete-row", { top: 1, left: 0, bottom: 2, right: 0 }, "| a | b |\n| --- | :-: |\n|  |  |"],
    ["table-delete-column", { top: 1, left: 1, bottom: 1, right: 1 }, "| a |\n| --- |\n| 1 |\n| 3 |"],
    ["table-delete-column", { top: 1, left: 0, bottom: 1, right: 1 }, "(nothing)"],
  ] as const)("%s %j", (id, rect, expected) => {
    expect(runCmd(id, rect)).toBe(expected);
  });

  it("deleting the only body row empties it; the header row cannot go", () => {
    const one = "| a | b |\n| --- | --- |\n| 1 | 2 |";
    expect(runCmd("table-delete-row", { top: 1, left: 0, bottom: 1, right: 0 }, one)).toBe(
      "| a | b |\n| --- | --- |\n|  |  |",
    );
    expect(runCmd("table-delete-row", { top: 0, left: 0, bottom: 0, right: 0 }, one)).toBe("(nothing)");
  });

  it("deletes the whole table with its surplus blank lines", () => {
    expect(runCmd("table-delete", { top: 0, left: 0, bottom: 0, right: 0 }, "x\n\n" + T + "\n\ny")).toBe("x\n\ny");
  });

  it("inserts an empty table with the caret in its first header cell", () => {
    const s = stateOf("> text‸\n> more");
    const out = s.update(insertTable(s)).state;
    expect(show(out)).toBe("> text\n>\n> | ‸ |  |  |\n> | --- | --- | --- |\n> |  |  |  |\n> |  |  |  |\n>\n> more");
    const blank = stateOf("a\n\n‸");
    expect(show(blank.update(insertTable(blank)).state)).toBe(
      "a\n\n| ‸ |  |  |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |",
    );
  });
});
