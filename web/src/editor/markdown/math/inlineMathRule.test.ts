import remarkParse from "remark-parse";
import remarkStringify from "remark-stringify";
import { unified } from "unified";
import { describe, expect, it } from "vitest";
import { findInlineMath, matchInlineMath } from "./inlineMathRule";
import { escapeTextMath, remarkMath, remarkMathFilter, remarkMathPromote } from "./remarkMath";

type Tree = { type: string; value?: string; children?: Tree[] };
const kids = (n: Tree | undefined): Tree[] => n?.children ?? [];

const parse = (md: string) => {
  const p = unified().use(remarkParse).use(remarkMath).use(remarkMathFilter).use(remarkMathPromote);
  return p.runSync(p.parse(md)) as Tree;
};
const inlineValues = (md: string) => {
  const out: string[] = [];
  const walk = (n: Tree) => {
    if (n.type === "inlineMath") out.push(n.value ?? "");
    n.children?.forEach(walk);
  };
  walk(parse(md));
  return out;
};

describe("inline math rule", () => {
  it.each([
    ["$x$", ["x"]],
    ["$5 and $6", []],
    ["$x$2", []],
    ["a $ x$ b", []],
    ["a $x $ b", []],
    ["$a$ and $b$", ["a", "b"]],
    ["$$x$$", ["x"]],
    ["$$x$ y$$", ["x$ y"]],
    ["$x\ny$", []],
    ["\\$x$", []],
    ["cost $x$, done", ["x"]],
  ])("%j", (text, expected) => {
    expect(findInlineMath(text).map((m) => m.value)).toEqual(expected);
    expect(inlineValues(text)).toEqual(expected.length && text.startsWith("$$") ? [] : expected);
  });

  it("reports the span and the run length", () => {
    expect(matchInlineMath("a $$b$$ c", 2)).toEqual({ from: 2, to: 7, open: 2, value: "b" });
    expect(matchInlineMath("a b", 0)).toBeNull();
  });

  it("keeps emphasis markers inside a formula as math", () => {
    const tree = parse("see $a*b*c$ here");
    expect(kids(kids(tree)[0]).map((c) => c.type)).toEqual(["text", "inlineMath", "text"]);
  });
});

describe("display math", () => {
  it("a paragraph holding only $$…$$ becomes display math", () => {
    const tree = parse("$$E = mc^2$$\n");
    expect(kids(tree)[0]).toMatchObject({ type: "math", value: "E = mc^2" });
  });

  it("fenced blocks, inside a quote, and unclosed to the end", () => {
    expect(kids(parse("$$\na\nb\n$$\n\nafter")).map((c) => [c.type, c.value ?? null])).toEqual([
      ["math", "a\nb"],
      ["paragraph", null],
    ]);
    const quoted = parse("> $$\n> x\n> $$\n");
    expect(kids(kids(quoted)[0])[0]).toMatchObject({ type: "math", value: "x" });
    expect(kids(parse("$$\nopen"))[0]).toMatchObject({ type: "math", value: "open" });
  });

  it("writes display and inline math back", () => {
    const p = unified().use(remarkParse).use(remarkMath).use(remarkMathFilter).use(remarkStringify);
    const out = p.stringify(p.runSync(p.parse("$$\nx^2\n$$\n\nInline $y$ and $$z$$.\n")) as never);
    expect(out).toBe("$$\nx^2\n$$\n\nInline $y$ and $$z$$.\n");
  });

  it("escapes only text that would read back as a formula", () => {
    expect(escapeTextMath("$5 and $6")).toBe("$5 and $6");
    expect(escapeTextMath("a $x$ b $$y$$")).toBe("a \\$x$ b \\$$y$$");
  });
});
