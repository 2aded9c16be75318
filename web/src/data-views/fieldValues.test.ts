import { describe, expect, test } from "vitest";
import { editedValue, typedValue } from "./FieldEditor";
import { mistakeBody, sourceNotice } from "./JsonView";
import { oneLine } from "./jsonl/oneLine";
import { numeral } from "./json/edits";
import { readJson, type JsonNode } from "./json/reader";

const node = (json: string): JsonNode => {
  const r = readJson(json);
  if (!r.ok) throw new Error(r.error.message);
  return r.root;
};

describe("field values", () => {
  test.each([
    ["12345678901234567890", "12345678901234567891", numeral("12345678901234567891")],
    ["1", " 2.50 ", numeral("2.50")],
    ["1", "1", null],
    ["1", "", "invalid"],
    ["1", "abc", "invalid"],
    ["1", "0x10", numeral("16")],
    ["null", " ", null],
    ["null", "text", "text"],
    ['"a"', "a", null],
    ['"a"', "12", "12"],
  ])("%s edited to %j", (json, text, expected) => {
    expect(editedValue(node(json), text)).toEqual(expected);
  });

  test("typed values of the add row", () => {
    expect(["true", "false", "null", "", "-3.5", "1e5", "x"].map((t) => typedValue(t, false))).toEqual([
      true,
      false,
      null,
      "",
      numeral("-3.5"),
      "1e5",
      "x",
    ]);
    expect(typedValue("", true)).toBeNull();
  });
});

test("notices name the line and the kind of mistake", () => {
  const r = readJson('{"a": 1\n"b": 2}');
  if (r.ok) throw new Error("reads");
  expect(mistakeBody(r.error)).toBe(
    "A comma is missing at the end of line 1, so Lirn can't show it as fields yet. Nothing has been changed.",
  );
  const other = readJson('{"a": 1 :}');
  if (other.ok) throw new Error("reads");
  expect(mistakeBody(other.error)).toBe(
    "Lirn expected a comma or } here (line 1), so Lirn can't show it as fields yet. Nothing has been changed.",
  );
  expect(sourceNotice(other.error)).toBe("Line 1: lirn expected a comma or } here");
});

test("a record written back stays on one line", () => {
  expect(oneLine('{"a": {\n  "b": 12345678901234567890\n}}')).toBe('{"a": {"b": 12345678901234567890}}');
  expect(oneLine('{"a": "x\n')).toBe('{"a": "x ');
});
