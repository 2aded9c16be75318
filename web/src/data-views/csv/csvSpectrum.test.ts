// The public csv-spectrum suite: every file reads as the suite says, and an
// edit of a field holding line breaks keeps the breaks the file writes.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { quotedLineBreak, sniffDialect } from "./dialect";
import { setCell, type CsvDoc } from "./edits";
import { editedValue, fieldLineBreak, shownValue } from "./fieldBreaks";
import { buildRowIndex, readRow } from "./rowIndex";

const root = join(__dirname, "../../../test/fixtures/csv-spectrum");
const names = readdirSync(join(root, "csvs")).map((f) => f.replace(/\.csv$/, ""));
const csv = (name: string) => readFileSync(join(root, "csvs", `${name}.csv`), "utf8");

function doc(text: string): CsvDoc {
  const dialect = sniffDialect(text, "/w/x.csv");
  return { text, dialect, index: buildRowIndex(text, dialect.delimiter) };
}
const rowsOf = (d: CsvDoc) =>
  Array.from({ length: d.index.rowCount }, (_, r) => readRow(d.text, d.index, r, d.dialect.delimiter));

test("the suite is all here", () => {
  expect(names).toHaveLength(12);
});

// Where the suite's own json disagrees with its csv: this record is written
// as a bare object, and with a phone number its csv does not hold.
const SUITE_SLIPS: Record<string, (expected: unknown) => unknown> = {
  location_coordinates: (record) => [{ ...(record as object), "Contact Phone Number": "2095257564" }],
};

describe.each(names)("%s.csv", (name) => {
  test("reads as the suite's records", () => {
    const [head, ...body] = rowsOf(doc(csv(name))).map((cells) => cells.map((c) => c.value));
    const records = body.map((values) => Object.fromEntries(head!.map((k, c) => [k, values[c]])));
    const expected: unknown = JSON.parse(readFileSync(join(root, "json", `${name}.json`), "utf8"));
    expect(records).toEqual(SUITE_SLIPS[name]?.(expected) ?? expected);
  });

  test("writing every field back as it shows changes no byte", () => {
    let d = doc(csv(name));
    rowsOf(d).forEach((cells, r) =>
      cells.forEach((cell, c) => {
        const raw = cell.value;
        const text = setCell(d, r, c, editedValue(raw, shownValue(raw), "\n"));
        d = { ...d, text };
      }),
    );
    expect(d.text).toBe(csv(name));
  });
});

// A key typed at the field's end, a Shift+Enter and another key, as the cell
// editor hands them over.
describe.each([
  ["newlines", 2, 0, '"Once upon \na time"', '"Once upon \na timeX\nY"'],
  ["newlines_crlf", 2, 0, '"Once upon \r\na time"', '"Once upon \r\na timeX\r\nY"'],
  ["quotes_and_newlines", 1, 1, '"ha \n""ha"" \nha"', '"ha \n""ha"" \nhaX\nY"'],
])("%s.csv: an edit of a field holding line breaks", (name, row, col, before, after) => {
  test("keeps them and writes the typed one alike", () => {
    const d = doc(csv(name));
    const raw = readRow(d.text, d.index, row, ",")[col]!.value;
    const value = editedValue(raw, shownValue(raw) + "X\nY", fieldLineBreak(raw, quotedLineBreak(d.text), "\n"));
    expect(setCell(d, row, col, value)).toBe(csv(name).replace(before, after));
  });
});

describe("line breaks inside a field", () => {
  test.each([
    ["a change away from the breaks keeps each one's spelling", "a\r\nb\nc", "a\nB\nc", "\n", "a\r\nB\nc"],
    ["a break typed in the middle takes the given spelling", "a\r\nbc", "a\nb\nc", "\r\n", "a\r\nb\r\nc"],
    ["a deleted break goes whole", "a\r\nb", "ab", "\r\n", "ab"],
    ["a lone CR stays a CR", "a\rb", "a\nbX", "\n", "a\rbX"],
    ["unchanged text is the same value", "x\r\ny", "x\ny", "\n", "x\r\ny"],
  ])("%s", (_, raw, edited, lineBreak, expected) => {
    expect(editedValue(raw, edited, lineBreak)).toBe(expected);
  });

  test.each([
    ["the field's own break", "a\rb", "\r\n", "\n", "\r"],
    ["else the breaks the file's fields hold", "ab", "\r\n", "\n", "\r\n"],
    ["else the file's row break", "ab", null, "\r\n", "\r\n"],
  ])("a new break is %s", (_, raw, fileField, row, expected) => {
    expect(fieldLineBreak(raw, fileField, row)).toBe(expected);
  });

  test("the break the file's fields hold is found past rows without one", () => {
    expect(quotedLineBreak('a,b\n"x, y",z\n"p\r\nq",r\n')).toBe("\r\n");
    expect(quotedLineBreak('a,b\r\n"x",y\r\n')).toBeNull();
  });
});
