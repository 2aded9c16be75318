import { describe, expect, it } from "vitest";
import { splitIntoChunks } from "./chunkSplitter";
import { joinFrontMatter, splitFrontMatter } from "./frontMatter";
import { decodeText, encodeText } from "../../shared/lineEndings";
import { readNote, writeNote } from "./noteCodec";
import { detectMarkdownStyle } from "./style";

describe("front matter", () => {
  it.each([
    ["---\na: 1\n---\nbody", "a: 1", "body"],
    ["---\na: 1\n---   \nbody", "a: 1", "body"],
    ["---\na: 1\n---", "a: 1", ""],
    ["---\na: 1\n----\nbody", "", "---\na: 1\n----\nbody"],
    ["---\na: 1\n---text\nbody", "", "---\na: 1\n---text\nbody"],
    ["text\n---\na: 1\n---\n", "", "text\n---\na: 1\n---\n"],
  ])("%j", (text, yaml, body) => {
    expect(splitFrontMatter(text)).toEqual({ yaml, body });
  });

  it("joins only a non-blank yaml", () => {
    expect(joinFrontMatter("a: 1", "body\n")).toBe("---\na: 1\n---\nbody\n");
    expect(joinFrontMatter("  \n", "body\n")).toBe("body\n");
  });

  it("a CRLF note keeps its front matter and endings; clearing properties leaves the body", () => {
    const text = "---\r\ntitle: x  # kept\r\n---  \r\nBody.\r\n";
    const parts = readNote(text);
    expect(parts.yaml).toBe("title: x  # kept");
    expect(parts.body).toBe("Body.\n");
    expect(writeNote(parts, "Body!\n")).toBe("---\r\ntitle: x  # kept\r\n---  \r\nBody!\r\n");
    expect(writeNote({ ...parts, yaml: "" }, "Body.\n")).toBe("Body.\r\n");
    expect(writeNote({ ...parts, yaml: "title: y" }, "Body.\n")).toBe("---\r\ntitle: y\r\n---\r\nBody.\r\n");
  });
});

describe("line endings", () => {
  it.each([
    ["a\r\nb\r\n", { eol: "\r\n", finalNewline: true, bom: false }, "a\nb\n"],
    ["a\nb", { eol: "\n", finalNewline: false, bom: false }, "a\nb"],
    ["\uFEFFa\r\nb", { eol: "\r\n", finalNewline: false, bom: true }, "a\nb"],
  ])("%j round-trips", (text, format, decoded) => {
    const d = decodeText(text);
    expect(d.format).toEqual(format);
    expect(d.text).toBe(decoded);
    expect(encodeText(d.text, d.format)).toBe(text);
  });

  it("restores the final newline state and keeps trailing blank runs", () => {
    const crlfNoFinal = decodeText("a\r\nb").format;
    expect(encodeText("a\nb\nc\n", crlfNoFinal)).toBe("a\r\nb\r\nc");
    const lf = decodeText("a\n").format;
    expect(encodeText("a\n\n\n", lf)).toBe("a\n\n\n");
    expect(encodeText("a", lf)).toBe("a\n");
  });

  it("a file of mixed endings keeps each unchanged or rewritten line's own ending", () => {
    const text = "one\r\n\r\n```\nlf\n```\r\nold\rlast";
    const d = decodeText(text);
    expect(encodeText(d.text, d.format)).toBe(text);
    // A changed line keeps its ending; an added one takes the file's main one.
    expect(encodeText(d.text.replace("lf\n", "lf!\nadded\n"), d.format)).toBe(
      "one\r\n\r\n```\nlf!\nadded\r\n```\r\nold\rlast",
    );
    expect(encodeText(d.text.replace("one\n", ""), d.format)).toBe("\r\n```\nlf\n```\r\nold\rlast");
  });
});

describe("markdown style", () => {
  it("detects bullets, breaks, rules and list spacing", () => {
    const style = detectMarkdownStyle(
      [
        "Intro",
        "* a",
        "* b",
        "",
        "```",
        "- not counted",
        "- not counted",
        "- nor this",
        "```",
        "",
        "line  ",
        "next",
        "",
        "***",
        "",
        "* * *",
        "- c",
      ].join("\n"),
    );
    expect(style).toEqual({
      bullet: "*",
      hardBreak: "spaces",
      rule: { char: "*", repetition: 3, spaces: false },
      listAfterParagraph: "tight",
    });
  });

  it("defaults to '-', backslash breaks, '---' and spaced lists", () => {
    expect(detectMarkdownStyle("Text\n\n- a\n\nMore\\\nline\n")).toEqual({
      bullet: "-",
      hardBreak: "backslash",
      rule: { char: "-", repetition: 3, spaces: false },
      listAfterParagraph: "spaced",
    });
  });

  it("a dash line under text is a setext underline, not a rule", () => {
    expect(detectMarkdownStyle("Title\n---\n\n_ _ _ _\n").rule).toEqual({ char: "_", repetition: 4, spaces: true });
  });
});

const para = (n: number, fill = "word ") =>
  fill
    .repeat(Math.ceil(n / fill.length))
    .slice(0, n)
    .trimEnd() + "\n";

describe("chunk splitter", () => {
  it("keeps short texts and texts with reference definitions whole", () => {
    const short = para(15_999);
    expect(splitIntoChunks(short)).toEqual({ firstChunk: short, restChunks: [] });
    const withDef = Array.from({ length: 6 }, () => para(4000)).join("\n") + "\n[ref]: https://x\n";
    expect(splitIntoChunks(withDef).restChunks).toEqual([]);
  });

  it("a definition inside a fence does not keep the text whole", () => {
    const text = "```\n[ref]: https://x\n```\n\n" + Array.from({ length: 6 }, () => para(4000)).join("\n");
    expect(splitIntoChunks(text).restChunks.length).toBeGreaterThan(0);
  });

  it("cuts only at blank lines before a line that can start a block, and joins back exactly", () => {
    const blocks = [
      para(8_500),
      "```\n" + para(500) + "\n\nstill code\n```\n",
      "- item\n\n  continued item\n",
      "> quote\n\n> more quote\n",
      "    indented code\n\n    more\n",
      para(8_500),
      "\n\nAfter three blanks.\n",
      para(9_000),
    ];
    const text = blocks.join("\n");
    const { firstChunk, restChunks } = splitIntoChunks(text);
    expect(firstChunk + restChunks.join("")).toBe(text);
    expect(restChunks.length).toBeGreaterThan(0);
    for (const chunk of [firstChunk, ...restChunks]) {
      expect(chunk.length).toBeGreaterThanOrEqual(8_000);
    }
    for (const chunk of restChunks) {
      const first = chunk.split("\n").find((l) => l.trim() !== "")!;
      expect(first).not.toMatch(/^(?:[ \t>]|still code|continued|more|- )/);
    }
    expect(firstChunk.endsWith("\n\n")).toBe(true);
  });

  it.each([
    ["display math", "$$\n", "\n$$\n"],
    ["a comment", "<!--\n", "\n-->\n"],
    ["a pre block", "<pre>\n", "\n</pre>\n"],
    ["a fence after a line that only looks like one", "```a`b\n\n```\n", "\n```\n"],
  ])("never cuts inside %s that holds blank lines", (_name, open, close) => {
    // The block opens just before the chunk size is reached; its blank line comes after.
    const text = para(7_990) + "\n" + open + "x\n\ninside\n\nstill inside" + close + "\n" + para(9_000);
    const { firstChunk, restChunks } = splitIntoChunks(text);
    expect(firstChunk + restChunks.join("")).toBe(text);
    for (const chunk of restChunks) expect(chunk).not.toMatch(/^(?:inside|still inside)/);
  });
});
