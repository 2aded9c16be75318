import { describe, expect, test } from "vitest";
import { fixture } from "../testFixtures";
import { addMember, formatJson, numeral, removeMember, renameKey, setValue } from "./edits";
import { pathOf, readJson, type JsonNode } from "./reader";

function root(text: string): JsonNode {
  const r = readJson(text);
  if (!r.ok) throw new Error(r.error.message);
  return r.root;
}
const member = (node: JsonNode, key: string) => node.children.find((c) => c.key === key)!;

describe("reading", () => {
  test("keeps positions, key order and every digit of a large integer", () => {
    const text = fixture("big-int-crlf.json");
    const r = root(text);
    expect(r.children.map((c) => c.key)).toEqual(["id", "name", "tags", "nested"]);
    const id = member(r, "id");
    expect(id.value).toBe("12345678901234567890");
    expect(text.slice(id.keyStart, id.end)).toBe('"id": 12345678901234567890');
    expect(pathOf(member(r, "tags").children[1]!)).toBe(".tags[1]");
    expect(member(member(r, "nested"), "a").value).toBe("2");
  });

  test.each([
    ['{\n  "a": 1,\n}', "There is an extra comma before the end.", "trailing-comma", 2],
    ["[1\n 2]", "A comma is missing here.", "missing-comma", 1],
    ['{"a" 1}', 'The field "a" is missing its colon.', "other", 1],
    ['{"a": "x\n"}', "A text value is missing its closing quote.", "other", 1],
    ['["\\q"]', "A text value has an escape Lirn cannot read.", "other", 1],
    ['{"a": }', "Lirn expected a value here.", "other", 1],
    ['{"a": ', "The file ends before a value.", "other", 1],
    ["{a: 1}", "Lirn expected a field name in quotes here.", "other", 1],
    ['{"a": 1', "The file ends before it is closed.", "other", 1],
    ['{"a": 1 :}', "Lirn expected a comma or } here.", "other", 1],
    ["[1] x", "There is extra text after the end.", "other", 1],
    ["", "The file ends before a value.", "other", 1],
  ])("%j: %s", (text, message, kind, line) => {
    const r = readJson(text);
    expect(r.ok).toBe(false);
    if (r.ok) return;
    expect(r.error).toMatchObject({ message, kind, line });
  });

  test("the trailing comma's fix removes exactly that character", () => {
    const text = fixture("trailing-comma.json");
    const r = readJson(text);
    if (r.ok) throw new Error("should not read");
    expect(r.error).toMatchObject({ line: 3, kind: "trailing-comma" });
    const { offset, remove, insert } = r.error.edit!;
    const fixed = text.slice(0, offset) + insert + text.slice(offset + remove);
    expect(fixed).toBe(text.replace("[1, 2,]", "[1, 2]"));
    expect(readJson(fixed).ok).toBe(true);
  });

  test("a missing comma's fix goes at the end of the value before", () => {
    const text = '{"a": 1\n "b": 2}';
    const r = readJson(text);
    if (r.ok) throw new Error("should not read");
    expect(r.error.edit).toEqual({ offset: 7, remove: 0, insert: "," });
  });
});

describe("edits", () => {
  const text = fixture("big-int-crlf.json");
  const r = root(text);

  test("setting another value keeps the large integer and everything else", () => {
    const next = setValue(text, member(r, "name"), "Grace");
    expect(next).toBe(text.replace('"Ada"', '"Grace"'));
    expect(member(root(next), "id").value).toBe("12345678901234567890");
  });

  test("typed numerals are written as typed", () => {
    expect(setValue(text, member(r, "id"), numeral("98765432109876543210"))).toContain('"id": 98765432109876543210,');
    expect(setValue('{"n": 1}', member(root('{"n": 1}'), "n"), numeral("1.50"))).toBe('{"n": 1.50}');
  });

  test("rename a key and remove members", () => {
    expect(renameKey(text, member(r, "name"), 'full "name"')).toContain('"full \\"name\\"": "Ada"');
    const nested = member(r, "nested");
    expect(removeMember(text, member(nested, "z"))).toContain('"nested": {"a": 2}');
    expect(removeMember(text, member(nested, "a"))).toContain('"nested": {"z": 1}');
    const one = root('{"only": [1]}');
    expect(removeMember('{"only": [1]}', member(one, "only").children[0]!)).toBe('{"only": []}');
  });

  test("add member: after the last one, or on its own indented line into an empty group", () => {
    expect(addMember(text, r, "new", true)).toContain('"nested": {"z": 1, "a": 2},\r\n\t"new": true\r\n}');
    expect(addMember(text, member(r, "tags"), null, "z")).toContain('["x", "y", "z"]');
    expect(addMember("{}", root("{}"), "a", numeral("1"))).toBe('{\n  "a": 1\n}');
    const nested = '{\n    "g": {}\n}';
    expect(addMember(nested, member(root(nested), "g"), "k", null)).toBe('{\n    "g": {\n        "k": null\n    }\n}');
  });

  test("format keeps the BOM, CRLF, the final break, numerals and empty groups", () => {
    const text = '\uFEFF{"a":1.50,"b":[],"c":{"d":12345678901234567890}}\r\n';
    expect(formatJson(text)).toBe(
      '\uFEFF{\r\n  "a": 1.50,\r\n  "b": [],\r\n  "c": {\r\n    "d": 12345678901234567890\r\n  }\r\n}\r\n',
    );
    expect(formatJson(formatJson(text))).toBe(formatJson(text));
    const tabbed = fixture("big-int-crlf.json");
    expect(formatJson(tabbed)).toContain('\r\n\t"tags": [\r\n\t\t"x",');
    expect(formatJson('{"a": 1,}')).toBe('{"a": 1,}');
  });
});
