import { describe, expect, it } from "vitest";
import { chooseMarkdownView, choosePlainTextView, afterRichFailure } from "./editorChoice";
import { noteShape, scanNoteShape } from "./noteShape";

const paragraphs = (n: number) => Array.from({ length: n }, (_, i) => `Paragraph ${i} with some words.`).join("\n\n");
const table = (rows: number) => "| a | b | c |\n| - | - | - |\n" + "| 1 | 2 | 3 |\n".repeat(rows);

describe("which view opens a Markdown note", () => {
  // [name, text, view, words the notice holds (none: no notice)]
  const cases: [string, () => string, string, string[]][] = [
    ["an ordinary note", () => "# Title\n\n" + paragraphs(50), "rich", []],
    ["fifty thousand brackets", () => "[".repeat(50_000) + "\n", "rich", []],
    ["a fenced block of 3,000 lines", () => "```\n" + "code line\n".repeat(3_000) + "```\n", "rich", []],
    ["quotes 33 deep", () => "> ".repeat(33) + "deep\n", "long", ["long-note editor", "33 levels"]],
    ["lists nested by indentation", () => "- a\n" + "  ".repeat(40) + "- deep\n", "long", ["41 levels"]],
    ["a table of 2,000 rows", () => table(2_000), "long", ["2,003 lines"]],
    ["a line of 300,000 characters", () => "word ".repeat(60_000), "long", ["300,000 characters"]],
    [
      "a reference definition keeping 300,000 characters whole",
      () => "[a]: https://example.test\n\n" + ("word ".repeat(300) + "\n\n").repeat(200),
      "long",
      ["300,427 characters"],
    ],
    ["100,000 nested quotes", () => ">".repeat(100_000) + " deep\n", "source", ["plain text", "100,000 levels"]],
    ["100,000 nested list levels", () => "- ".repeat(100_000) + "x\n", "source", ["100,000 levels"]],
    ["a 10 MB table", () => table(714_286), "source", ["714,289 lines"]],
    ["a 20 MB line", () => "lorem ipsum dolor ".repeat(1_111_112), "source", ["20,000,016 characters"]],
  ];
  it.each(cases)("%s", (_name, make, view, words) => {
    const choice = chooseMarkdownView(noteShape(make()));
    expect(choice.view).toBe(view);
    if (words.length === 0) expect(choice.notice).toBeUndefined();
    for (const w of words) expect(choice.notice).toContain(w);
  });

  it("keeps the long-note decision, and gives a long note past its bounds plain text", () => {
    expect(chooseMarkdownView(noteShape(paragraphs(5)), 5).view).toBe("long");
    expect(chooseMarkdownView(noteShape(paragraphs(5) + "\n\n" + table(6_000)), 5).view).toBe("source");
  });

  it("after the rich editor failed, opens the long-note editor, or plain text past its bounds", () => {
    expect(afterRichFailure(noteShape(paragraphs(5)))).toEqual({
      view: "long",
      notice: "Opened in the long-note editor: the rich editor could not read it.",
    });
    expect(afterRichFailure(noteShape(table(6_000))).view).toBe("source");
  });
});

describe("which view opens a text file", () => {
  it.each([
    ["a short file", "line\n".repeat(100), "plain"],
    ["20,000 lines", "line\n".repeat(20_000), "source"],
    ["a line of 300,000 characters", "x".repeat(300_000), "source"],
  ])("%s", (_name, text, view) => {
    expect(choosePlainTextView(noteShape(text)).view).toBe(view);
  });
});

describe("the shape scan", () => {
  it("finds what the whole-text scan finds, in slices that let other tasks run", async () => {
    const text = paragraphs(20_000) + "\n\n" + table(300_000) + "\n" + "> ".repeat(40) + "x\n";
    let others = 0;
    const tick = setInterval(() => others++, 0);
    const sliced = await scanNoteShape(text);
    clearInterval(tick);
    expect(sliced).toEqual(noteShape(text));
    expect(others).toBeGreaterThan(0);
  });

  it("counts blocks as the long-note decision does, and skips fenced lines in a stretch", () => {
    const text = "# A\n# B\nplain\nline\n\n```\n> > > >\n\n- x\n\n```\ntext\n";
    const shape = noteShape(text);
    expect(shape.blocks).toBe(5);
    expect(shape.depth).toBe(0);
    // Cut before the fence only: five lines before it, three of the rest outside it.
    expect(shape.rich).toEqual({ lines: 5, chars: text.length - text.indexOf("```") });
  });
});
