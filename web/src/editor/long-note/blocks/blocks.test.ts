import { EditorState } from "@codemirror/state";
import type { Decoration } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { buildDecorations } from "../decorations/build";
import { highlightRanges } from "../decorations/codeHighlight";
import { MathWidget } from "../decorations/widgets";
import { pieceIndexField } from "../pieces";
import { bodyPrefix, deletionRange, rewriteBlock } from "./blockEditing";
import { committedFormula, formulaCommit } from "./inlineMath";
import { ImageWidget, shownAlt, writtenAlt } from "./imageWidget";
import { formulaAt, imageSyntax } from "./blockKeys";
import { blockSelectionLook } from "./blockSelection";

// What the live decorations put where: widgets by kind, marks by class.
function decorated(doc: string, ranges = [{ from: 0, to: doc.length }]) {
  const state = EditorState.create({ doc, extensions: pieceIndexField });
  const built = buildDecorations({
    state,
    ranges,
    caretLines: new Set(),
    selection: [{ from: doc.length, to: doc.length }],
  });
  const widgets: { text: string; widget: unknown }[] = [];
  const marks: { text: string; cls: string }[] = [];
  built.decorations.between(0, doc.length, (from, to, deco: Decoration) => {
    const spec = deco.spec as { widget?: unknown; class?: string };
    if (spec.widget) widgets.push({ text: doc.slice(from, to), widget: spec.widget });
    else if (spec.class) marks.push({ text: doc.slice(from, to), cls: spec.class });
  });
  return { widgets, marks, atomic: built.atomic };
}

describe("images in the long note", () => {
  it.each([
    ["![A cat](cat.png)", { src: "cat.png", alt: "A cat", title: "" }],
    ['![a \\[b\\]](<my pic.png> "The title")', { src: "my pic.png", alt: "a [b]", title: "The title" }],
    ["![ref][pic]\n\n[pic]: ./assets/p.png", { src: "./assets/p.png", alt: "ref", title: "" }],
    ["Text ![x](https://example.org/x.png) after", { src: "https://example.org/x.png", alt: "x", title: "" }],
  ])("%j is drawn as its figure", (doc, expected) => {
    const images = decorated(doc).widgets.filter((w) => w.widget instanceof ImageWidget);
    expect(images).toHaveLength(1);
    const image = (images[0]!.widget as ImageWidget).image;
    expect({ src: image.src, alt: image.alt, title: image.title }).toEqual(expected);
    expect(images[0]!.text).toBe(doc.slice(doc.indexOf("!["), doc.indexOf("![") + image.length));
  });

  it("an undefined reference image stays text", () => {
    expect(decorated("![x][nowhere]").widgets.some((w) => w.widget instanceof ImageWidget)).toBe(false);
  });

  it.each([
    ["a [b]", "a \\[b\\]"],
    ["  padded  ", "padded"],
  ])("alt %j is written back as %j and shown again as typed", (typed, written) => {
    expect(writtenAlt(typed)).toBe(written);
    expect(shownAlt(written)).toBe(typed.trim());
  });
});

describe("code highlighting in the long note", () => {
  it("marks the tokens of a known language on the body, not the fences", () => {
    const doc = "```js\nconst x = 'a'; // note\n```";
    const { marks } = decorated(doc);
    expect(marks).toContainEqual({ text: "const", cls: "token keyword" });
    expect(marks).toContainEqual({ text: "'a'", cls: "token string" });
    expect(marks).toContainEqual({ text: "// note", cls: "token comment" });
  });

  it("keeps a comment spanning lines and maps each line back, prefixes left out", () => {
    const lines = [
      { from: 10, text: "/* one" },
      { from: 30, text: "two */ let" },
    ];
    const r = highlightRanges("js", lines);
    expect(r).toContainEqual({ from: 10, to: 16, classes: "token comment" });
    expect(r).toContainEqual({ from: 30, to: 36, classes: "token comment" });
    expect(r).toContainEqual({ from: 37, to: 40, classes: "token keyword" });
  });

  it("inside a quote only the code is highlighted", () => {
    const doc = "> ```python\n> def f(): pass\n> ```";
    const { marks } = decorated(doc);
    expect(marks).toContainEqual({ text: "def", cls: "token keyword" });
    expect(marks.every((m) => !m.text.includes(">"))).toBe(true);
  });

  it("marks only the lines on screen", () => {
    const body = Array.from({ length: 40 }, (_, i) => `let v${i} = ${i};`).join("\n");
    const doc = "```js\n" + body + "\n```";
    const { marks } = decorated(doc, [{ from: 0, to: 30 }]);
    const keywords = marks.filter((m) => m.cls === "token keyword");
    expect(keywords.length).toBeGreaterThan(0);
    expect(keywords.length).toBeLessThan(5);
  });

  it("a language without a grammar gets no tokens", () => {
    expect(decorated("```nolang\nconst x\n```").marks.filter((m) => m.cls.startsWith("token"))).toEqual([]);
  });
});

describe("math and diagram blocks written back", () => {
  it.each<[string, string, "math" | "mermaid" | "svg", string, string]>([
    ["math block", "$$\nx^2\n$$", "math", "x^3", "$$\nx^3\n$$"],
    ["longer run kept", "$$$\na\n$$$", "math", "b\nc", "$$$\nb\nc\n$$$"],
    ["missing closing added", "$$\na", "math", "b", "$$\nb\n$$"],
    ["quoted block keeps its prefix", "> $$\n> a\n> $$", "math", "b\nc", "> $$\n> b\n> c\n> $$"],
    ["in a list item", "- $$\n  a\n  $$", "math", "b", "- $$\n  b\n  $$"],
    ["display-math paragraph", "$$a+b$$", "math", "a-b", "$$a-b$$"],
    ["display-math paragraph grows to a block", "> $$a$$", "math", "a\nb", "> $$\n> a\n> b\n> $$"],
    ["mermaid fence", "```mermaid\ngraph TD\n```", "mermaid", "graph LR\nA-->B", "```mermaid\ngraph LR\nA-->B\n```"],
    ["svg fence without closing", "~~~svg\n<svg/>", "svg", "<svg></svg>", "~~~svg\n<svg></svg>\n~~~"],
  ])("%s", (_name, source, kind, value, expected) => {
    expect(rewriteBlock(source, kind, value)).toBe(expected);
  });

  it.each([
    ["- $$", "  "],
    ["> > $$", "> > "],
    ["$$", ""],
  ])("body prefix of %j is %j", (opening, prefix) => {
    expect(bodyPrefix(opening)).toBe(prefix);
  });

  it.each([
    ["between paragraphs one blank line goes with it", "a\n\n$$\nx\n$$\n\nb", "a\n\nb"],
    ["at the end", "a\n\n$$\nx\n$$", "a\n"],
    ["at the start", "$$\nx\n$$\nb", "b"],
  ])("an emptied block is deleted: %s", (_name, doc, expected) => {
    const state = EditorState.create({ doc });
    const from = doc.indexOf("$$");
    const to = doc.lastIndexOf("$$") + 2;
    const r = deletionRange(state, from, to);
    expect(doc.slice(0, r.from) + doc.slice(r.to)).toBe(expected);
  });
});

describe("inline formulas", () => {
  it("are drawn knowing their source length", () => {
    const doc = "Area $\\pi r^2$ here";
    const math = decorated(doc).widgets.find((w) => w.widget instanceof MathWidget)!;
    expect(math.text).toBe("$\\pi r^2$");
    expect((math.widget as MathWidget).length).toBe(math.text.length);
  });

  it.each<[string, string, "before" | "after" | "away", { insert: string; caret: number }]>([
    ["$a$", "b", "after", { insert: "$b$", caret: 13 }],
    ["$a$", "b", "before", { insert: "$b$", caret: 10 }],
    ["$$a$$", "x\n  + y", "after", { insert: "$$x + y$$", caret: 19 }],
    ["$a$", "  \n ", "after", { insert: "", caret: 10 }],
    ["", "c", "after", { insert: "$c$", caret: 13 }],
  ])("%j committed with %j (%s)", (source, text, side, expected) => {
    const c = formulaCommit(source, 10, text, side);
    expect({ insert: c.insert, caret: c.caret }).toEqual(expected);
    expect(c.to - c.from).toBe(source.length);
  });

  it("line breaks with their spaces become one space", () => {
    expect(committedFormula("a \n\t b\r\nc")).toBe("a b c");
  });
});

describe("arrow motion into formulas", () => {
  const state = EditorState.create({ doc: "a $x$ b $$y$$", extensions: pieceIndexField });
  it.each<[number, -1 | 1, { from: number; to: number } | null]>([
    [2, 1, { from: 2, to: 5 }],
    [5, -1, { from: 2, to: 5 }],
    [5, 1, null],
    [2, -1, null],
    [8, 1, { from: 8, to: 13 }],
  ])("at %i moving %i", (pos, side, expected) => {
    expect(formulaAt(state, pos, side)).toEqual(expected);
  });
});

describe("pasted images are linked", () => {
  it.each([
    ["a [b]", "assets/x.png", "![a \\[b\\]](assets/x.png)"],
    ["p", "assets/my pic.png", "![p](<assets/my pic.png>)"],
    ["p", "a<b>(1).png", "![p](<a%3Cb%3E(1).png>)"],
  ])("%j from %j", (alt, src, expected) => {
    expect(imageSyntax(alt, src)).toBe(expected);
  });
});

describe("block looks under the selection", () => {
  it.each<[number, number, "picked" | "covered" | null]>([
    [5, 12, "picked"],
    [0, 20, "covered"],
    [6, 12, null],
    [8, 8, null],
  ])("selection %i-%i over a block at 5-12 is %s", (from, to, look) => {
    const state = EditorState.create({ doc: "x".repeat(20), selection: { anchor: from, head: to } });
    expect(blockSelectionLook(state, 5, 12)).toBe(look);
  });
});
