import { describe, expect, it } from "vitest";
import { collectDefinitions, longNoteParser, normaliseLabel, parseMarkdown } from "./index";

// Every node below the document as "Name[text]", in document order.
function nodes(text: string, defs: Map<string, string> = collectDefinitions(text)): string[] {
  const out: string[] = [];
  parseMarkdown(text, defs).iterate({
    enter(n) {
      if (n.name !== "Document") out.push(`${n.name}[${text.slice(n.from, n.to)}]`);
    },
  });
  return out;
}

const names = (text: string, defs?: Map<string, string>) => nodes(text, defs).map((n) => n.slice(0, n.indexOf("[")));

describe("long-note grammar", () => {
  it("loads on top of Lezer's own parsers", () => {
    for (const name of ["Wikilink", "InlineMath", "BlockMath", "Strikethrough", "Table", "Task"])
      expect(longNoteParser.nodeSet.types.some((t) => t.name === name)).toBe(true);
    const p = longNoteParser as unknown as { inlineNames: string[]; blockNames: string[] };
    // Extensions stand in place (or in the stated order) of Lezer's parsers.
    const inline = p.inlineNames;
    expect(inline.indexOf("Wikilink")).toBeLessThan(inline.indexOf("Link"));
    expect(inline.indexOf("InlineMath")).toBeLessThan(inline.indexOf("Emphasis"));
    expect(inline.indexOf("Strikethrough")).toBeGreaterThan(inline.indexOf("Emphasis"));
    expect(inline.indexOf("Autolink")).toBe(inline.indexOf("InlineCode") + 1);
    expect(p.blockNames.indexOf("BlockMath")).toBeLessThan(p.blockNames.indexOf("FencedCode"));
  });

  // [input, nodes that must appear, node names that must not]
  const cases: [string, string[], string[]][] = [
    ["$5 and $6", [], ["InlineMath"]],
    ["$x$2", [], ["InlineMath"]],
    ["a $x$ b", ["InlineMath[$x$]", "InlineMathMark[$]"], []],
    ["$ x$", [], ["InlineMath"]],
    ["$x\ny$", [], ["InlineMath"]],
    ["$$x$ y", [], ["InlineMath"]],
    ["$$a+b$$", ["Paragraph[$$a+b$$]", "InlineMath[$$a+b$$]", "InlineMathMark[$$]"], ["BlockMath"]],
    ["$$\nx^2\n$$\nafter", ["BlockMath[$$\nx^2\n$$]", "BlockMathMark[$$]", "Paragraph[after]"], []],
    ["text\n$$\nx\n$$", ["Paragraph[text]", "BlockMath[$$\nx\n$$]"], []],
    ["$$ a $ b\nc", [], ["BlockMath"]],
    ["$$$\nx\n$$\n$$$$", ["BlockMath[$$$\nx\n$$\n$$$$]"], []],
    ["> $$\n> x\n\nout", ["BlockMath[$$\n> x]"], []],
    ["~~a~", [], ["Strikethrough"]],
    ["~a~ and ~~b~~", ["Strikethrough[~a~]", "Strikethrough[~~b~~]"], []],
    ["~~~a~~~", [], ["Strikethrough"]],
    ["**a ~~b~~ c**", ["StrongEmphasis[**a ~~b~~ c**]", "Strikethrough[~~b~~]"], []],
    // Crossing runs: the kind that starts first wins, the other stays text.
    ["**a ~~b** c~~", ["StrongEmphasis[**a ~~b**]"], ["Strikethrough"]],
    ["~~a **b~~ c**", ["Strikethrough[~~a **b~~]"], ["StrongEmphasis"]],
    ["a**~~b~~**", ["StrongEmphasis[**~~b~~**]", "Strikethrough[~~b~~]"], []],
    ["***a***", ["Emphasis[***a***]", "StrongEmphasis[**a**]"], []],
    ["*a**", ["Emphasis[*a*]"], []],
    ["a*b*c and a_b_c", ["Emphasis[*b*]"], ["StrongEmphasis"]],
    ["“*a*”", ["Emphasis[*a*]"], []],
    ["[word]", [], ["Link"]],
    ["[word]\n\n[word]: http://x", ["Link[[word]]", "LinkReference[[word]: http://x]"], []],
    ["[text][Word  Two]\n\n[word two]: /x", ["Link[[text][Word  Two]]", "LinkLabel[[Word  Two]]"], []],
    ["[text][]\n\n[text]: /x", ["Link[[text][]]"], []],
    ["[a]()", [], ["Link"]],
    ["[a](http://x)", ["Link[[a](http://x)]", "URL[http://x]"], []],
    ["![alt]", [], ["Image"]],
    ["![alt](p.png)", ["Image[![alt](p.png)]"], []],
    ["[[Target|Label]] x", ["Wikilink[[[Target|Label]]]", "WikilinkMark[[[]", "WikilinkMark[]]]"], ["Link"]],
    ["[[a|]]", [], ["Wikilink"]],
    ["see www.x.com and awww.y.com", ["URL[www.x.com]"], []],
    ["(www.x.com)", ["URL[www.x.com]"], []],
    ["- a\n  <div>\n  x\n\n- b", ["HTMLBlock[<div>\n  x]", "Paragraph[b]"], []],
    ["> <span>\n> text\n\nout", ["HTMLBlock[<span>\n> text]"], []],
    ["- [x] done", ["Task[[x] done]", "TaskMarker[[x]]"], []],
    ["| a | b |\n|---|---|\n| 1 | 2 |", ["Table[| a | b |\n|---|---|\n| 1 | 2 |]", "TableCell[2]"], []],
  ];

  it.each(cases)("%j", (text, present, absent) => {
    const got = nodes(text);
    for (const n of present) expect(got).toContain(n);
    const kinds = names(text);
    for (const n of absent) expect(kinds).not.toContain(n);
  });

  it("resolves labels against the definitions it is given, not the text alone", () => {
    expect(names("[word] here")).not.toContain("Link");
    expect(names("[word] here", new Map([["word", "/w"]]))).toContain("Link");
  });

  it("collects the first definition of a label, without angle brackets", () => {
    const defs = collectDefinitions("[A  b]: <http://one>\n[a B]: http://two\n   [c]: /c 'title'\n    [d]: /d");
    expect([...defs]).toEqual([
      ["a b", "http://one"],
      ["c", "/c"],
    ]);
    expect(normaliseLabel("  Foo \t Bar ")).toBe("foo bar");
  });
});
