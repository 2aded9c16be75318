import { describe, expect, it } from "vitest";
import { mergeJsonIntoYaml, readFrontMatter } from "./frontMatterYaml";

describe("front matter as fields", () => {
  it.each([
    ["", true, 0],
    ["   ", true, 0],
    ["# only a comment", true, 0],
    ["title: A\ntags: [a, b]", true, 2],
    ["- a\n- b", false, 0],
    ["just text", false, 0],
    ["a: [1, 2", false, 0],
  ])("%j reads as readable=%s with %i fields", (yaml, readable, count) => {
    const r = readFrontMatter(yaml);
    expect([r.readable, r.count]).toEqual([readable, count]);
    if (!readable) expect(r.json).toBe("{}");
  });

  const base =
    "title: Plan  # the working title\n# who reads it\nowner: 'Ana'\ntags: [a, b]\nlist:\n  - one\n  - two\nempty:";
  const edit = (change: (o: Record<string, unknown>) => void, yaml = base) => {
    const o = JSON.parse(readFrontMatter(yaml).json) as Record<string, unknown>;
    change(o);
    return mergeJsonIntoYaml(yaml, JSON.stringify(o));
  };

  it.each<[string, (o: Record<string, unknown>) => void, string]>([
    ["nothing changed keeps every byte", () => {}, base],
    ["an edited value changes only its line", (o) => (o.owner = "Bo"), base.replace("owner: 'Ana'", "owner: 'Bo'")],
    ["a commented line keeps its comment", (o) => (o.title = "Road"), base.replace("title: Plan  #", "title: Road #")],
    [
      "an item of a list changes in place",
      (o) => ((o.list as string[])[1] = "three"),
      base.replace("  - two", "  - three"),
    ],
    [
      "a removed key takes its line and the comment above it",
      (o) => delete o.owner,
      base.replace("# who reads it\nowner: 'Ana'\n", ""),
    ],
    ["a new key goes at the end, null as nothing", (o) => (o.due = null), base + "\ndue:"],
    ["a flow list is printed without padding", (o) => (o.tags = ["a", "b", "c"]), base.replace("[a, b]", "[a, b, c]")],
  ])("%s", (_name, change, expected) => {
    expect(edit(change)).toBe(expected);
  });

  it.each([
    ["json that is no object leaves the yaml", "title: A", "[1]", "title: A"],
    ["broken json leaves the yaml", "title: A", "{", "title: A"],
    ["unreadable yaml is written fresh", "a: [1", '{"b":"x y"}', "b: x y"],
    ["no fields clears the front matter", "title: A", "{}", ""],
    ["a final line end is kept only when there was one", "a: 1\n", '{"a":2}', "a: 2\n"],
    [
      "long values are never folded",
      "",
      JSON.stringify({ t: "word ".repeat(40).trim() }),
      `t: ${"word ".repeat(40).trim()}`,
    ],
  ])("%s", (_name, yaml, json, expected) => {
    expect(mergeJsonIntoYaml(yaml, json)).toBe(expected);
  });
});
