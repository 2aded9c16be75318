import { describe, expect, test } from "vitest";
import { fixture } from "../testFixtures";
import { sniffDialect } from "./dialect";
import {
  deleteColumn,
  deleteRow,
  insertColumn,
  insertRow,
  pasteBlock,
  pastedBlock,
  setCell,
  type CsvDoc,
} from "./edits";
import { buildRowIndex, readRow, updateRowIndex } from "./rowIndex";
import { wholeRowsOfHead } from "./useRowIndex";

function doc(text: string, path = "/w/a.csv"): CsvDoc {
  const dialect = sniffDialect(text, path);
  return { text, dialect, index: buildRowIndex(text, dialect.delimiter) };
}
const values = (d: CsvDoc) =>
  Array.from({ length: d.index.rowCount }, (_, r) =>
    readRow(d.text, d.index, r, d.dialect.delimiter).map((c) => c.value),
  );

describe("dialect", () => {
  test.each([
    ["semicolons with quoted commas", "semicolon.csv", "/w/semicolon.csv", ";"],
    ["a .tsv file holding commas", "commas.tsv", "/w/commas.TSV", "\t"],
    ["BOM and CRLF", "bom-crlf.csv", "/w/x.csv", ","],
  ])("%s", (_, file, path, delimiter) => {
    expect(sniffDialect(fixture(file), path).delimiter).toBe(delimiter);
  });

  test("newline, BOM and final break come from the text", () => {
    expect(sniffDialect(fixture("bom-crlf.csv"), "/a.csv")).toEqual({
      delimiter: ",",
      newline: "\r\n",
      bom: true,
      trailingNewline: true,
    });
    expect(sniffDialect('a,"x\r\ny"\nb,c', "/a.csv")).toMatchObject({ newline: "\n", trailingNewline: false });
    expect(sniffDialect("single", "/a.csv").delimiter).toBe(",");
  });
});

describe("reading rows", () => {
  test("quoted fields keep delimiters, doubled quotes and line breaks", () => {
    const d = doc(fixture("bom-crlf.csv"));
    expect(values(d)).toEqual([
      ["name", "city, state", "note"],
      ["Ada", "London, UK", 'said "hi"'],
      ["Bob", "Paris", "two\r\nlines"],
      ["Cy", " Rome ", "plain"],
    ]);
    expect(d.index.columnCount).toBe(3);
  });

  test("a last row without a break counts, an empty text has none, unbalanced quotes run to the end", () => {
    expect(doc("a,b\nc").index.rowCount).toBe(2);
    expect(doc("").index.rowCount).toBe(0);
    expect(values(doc('a,"open\nb,c'))).toEqual([["a", "open\nb,c"]]);
    expect(values(doc('"q"tail,x'))).toEqual([["qtail", "x"]]);
  });

  test("an edit inside one row updates the index like a full rebuild", () => {
    let d = doc(fixture("bom-crlf.csv"));
    for (const [r, c, v] of [
      [1, 1, "Berlin"],
      [2, 2, "now\none"],
      [0, 0, 'a "b"'],
      [3, 2, "x,y"],
    ] as const) {
      const next = setCell(d, r, c, v);
      let from = 0;
      while (from < d.text.length && d.text[from] === next[from]) from++;
      let tail = 0;
      while (
        tail < d.text.length - from &&
        tail < next.length - from &&
        d.text[d.text.length - 1 - tail] === next[next.length - 1 - tail]
      )
        tail++;
      const updated = updateRowIndex(d.index, next, ",", from, d.text.length - from - tail, next.length - from - tail);
      const full = buildRowIndex(next, ",");
      expect(Array.from(updated.starts.subarray(0, updated.rowCount))).toEqual(
        Array.from(full.starts.subarray(0, full.rowCount)),
      );
      expect(Array.from(updated.nexts.subarray(0, updated.rowCount))).toEqual(
        Array.from(full.nexts.subarray(0, full.rowCount)),
      );
      d = { ...d, text: next, index: updated };
    }
  });
});

describe("edits", () => {
  test("one cell of a BOM + CRLF file changes only that cell's characters", () => {
    const text = fixture("bom-crlf.csv");
    const d = doc(text);
    const next = setCell(d, 1, 0, "Grace");
    expect(next).toBe(text.replace('"Ada"', '"Grace"'));
    // An unquoted cell stays unquoted unless its value needs quotes.
    expect(setCell(d, 2, 0, "Rob")).toBe(text.replace("Bob,", "Rob,"));
    expect(setCell(d, 2, 0, " Rob")).toBe(text.replace("Bob,", '" Rob",'));
    expect(setCell(d, 2, 1, 'a"b')).toBe(text.replace("Paris", '"a""b"'));
  });

  test("a cell past a short row's end gets the missing delimiters", () => {
    expect(setCell(doc("a,b,c\nx\n"), 1, 2, "z")).toBe("a,b,c\nx,,z\n");
  });

  test.each([
    ["before a row", "a,b\r\nc,d\r\n", 1, "a,b\r\n,\r\nc,d\r\n"],
    ["at the end after a final break", "a,b\nc,d\n", 2, "a,b\nc,d\n,\n"],
    ["at the end without a final break", "a,b\nc,d", 2, "a,b\nc,d\n,"],
  ])("insert row %s", (_, text, before, expected) => {
    expect(insertRow(doc(text), before)).toBe(expected);
  });

  test.each([
    ["a middle row", "a\nb\nc\n", 1, "a\nc\n"],
    ["the last row without a final break", "a\r\nb\r\nc", 2, "a\r\nb"],
    ["the only row", "a", 0, ""],
    ["a row holding a quoted line break", 'h\n"x\ny"\nz\n', 1, "h\nz\n"],
  ])("delete %s", (_, text, row, expected) => {
    expect(deleteRow(doc(text), row)).toBe(expected);
  });

  test("insert and delete a column in every row, short rows padded", () => {
    const d = doc('a,"b, c"\n1,2\n3\n');
    expect(insertColumn(d, 1)).toBe('a,new column,"b, c"\n1,,2\n3,\n');
    expect(insertColumn(d, 2, "x y ")).toBe('a,"b, c","x y "\n1,2,\n3,,\n');
    expect(deleteColumn(d, 0)).toBe('"b, c"\n2\n\n');
    expect(deleteColumn(d, 1)).toBe("a\n1\n3\n");
  });

  test("paste block fills existing cells, short rows and new rows", () => {
    const d = doc('a,"b"\n1\n');
    expect(pasteBlock(d, 1, 1, [["x", "y"], ["z"]])).toBe('a,"b"\n1,x,y\n,z\n');
    expect(pasteBlock(d, 0, 1, [["B"]])).toBe('a,"B"\n1\n');
    expect(pasteBlock(d, 3, 0, [["q"]])).toBe('a,"b"\n1\n,\nq\n');
  });

  test("pasted text: tabs make a block, a single plain line does not", () => {
    expect(pastedBlock("a\tb\nc\td\n", ",")).toEqual([
      ["a", "b"],
      ["c", "d"],
    ]);
    expect(pastedBlock("just text", ",")).toBeNull();
    expect(pastedBlock('x,"y, z"\r\n1,2', ",")).toEqual([
      ["x", "y, z"],
      ["1", "2"],
    ]);
  });
});

describe("the rows of a file's head", () => {
  // The head is cut at `at`; the rows left are those the rest of the file
  // cannot change.
  test.each([
    [
      "in the middle of a row",
      "a,b\nc,d\ne,f\n",
      9,
      [
        ["a", "b"],
        ["c", "d"],
      ],
    ],
    ["right after a row's break", "a,b\nc,d\ne,f\n", 8, [["a", "b"]]],
    ["between the CR and LF of a break", "a,b\r\nc,d\r\ne,f\r\n", 9, [["a", "b"]]],
    ["inside a quoted field holding a break", 'a,b\n"c\nd",e\nf,g\n', 8, [["a", "b"]]],
    ["before the first break", "abc,def\n", 5, []],
  ])("cut %s", (_, text, at, expected) => {
    const head = text.slice(0, at);
    const index = wholeRowsOfHead(buildRowIndex(head, ","), head.length);
    const rows = Array.from({ length: index.rowCount }, (_, r) => readRow(head, index, r, ",").map((c) => c.value));
    expect(rows).toEqual(expected);
    expect(index.columnCount).toBe(expected.length ? 2 : 0);
  });
});
