// The quick reader against remark, the reader it stands in for: on every text
// it takes, the same syntax tree with positions, the same tree after the
// editor's steps, the same document and the same block map slices. Texts are
// the fixtures (READMEs nobody here wrote among them), the CommonMark
// examples, small edits of both made the same way on every run, the
// benchmark's notes and seeded random mixes of the pieces readers disagree
// on; each is read whole and as the chunks a long note opens with. The
// answers are remark's as installed: the versions it was checked with are
// pinned, so an upgrade of the oracle is looked at, not taken on trust.
import { remarkCtx } from "@milkdown/kit/core";
import type { Node } from "@milkdown/kit/prose/model";
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { isDeepStrictEqual } from "node:util";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { readChunk } from "../largeNotes/chunkReading";
import {
  markdownHtmlProcessor,
  renderMarkdownHtml,
  renderMarkdownTreeHtml,
  type MdNode as HtmlNode,
} from "../markdown-html/renderMarkdownHtml";
import { treeParserCtx } from "../schema/parserLookup";
import { note } from "../test/benchNote";
import { commonMarkExamples } from "../../test/commonmarkExamples";
import { nastyMarkdown, seeded } from "../test/nastyMarkdown";
import { openNote, type OpenNote } from "../test/openNote";
import { slicesOfTree, type MdNode } from "./blockMap";
import { splitIntoChunks } from "./chunkSplitter";
import { readFast, readInPieces, type MdastNode } from "./fastReader";
import { transformFast, transformsAgree } from "./fastTransforms";

const WEB = join(__dirname, "../../..");

function markdownFiles(dir: string, out: string[] = []): string[] {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, e.name);
    if (e.isDirectory()) markdownFiles(path, out);
    else if (e.name.endsWith(".md")) out.push(path);
  }
  return out;
}

type Remark = { parse(t: string): unknown; runSync(t: unknown, f: string): unknown };
let open: OpenNote;
let remark: Remark;
let toDoc: (tree: MdNode) => Node;

beforeAll(async () => {
  open = await openNote("");
  remark = open.ctx.get(remarkCtx) as unknown as Remark;
  toDoc = open.ctx.get(treeParserCtx)! as never;
});
afterAll(() => open.destroy());

// The whole text and, for a long one, each chunk it opens with.
function pieces(text: string): string[] {
  const split = splitIntoChunks(text);
  return split.restChunks.length ? [text, split.firstChunk, ...split.restChunks] : [text];
}

// Compares the two readers on each piece; returns how many pieces the quick
// one took and the first faults.
function compare(texts: string[]): { taken: number; total: number; faults: string[] } {
  let taken = 0;
  let total = 0;
  const faults: string[] = [];
  for (const text of texts) {
    total++;
    const fault = (what: string) => faults.length < 5 && faults.push(`${what}: ${JSON.stringify(text.slice(0, 300))}`);
    const whole = readFast(text);
    const fast = whole ?? readInPieces(text, (piece) => remark.parse(piece) as MdastNode);
    if (!fast) continue;
    taken++;
    const parsed = remark.parse(text);
    if (!isDeepStrictEqual(JSON.parse(JSON.stringify(fast)), JSON.parse(JSON.stringify(parsed)))) {
      fault("syntax tree");
      continue;
    }
    // Pieced trees hold what remark read: they take the editor's own steps.
    if (!whole) continue;
    const theirs = remark.runSync(parsed, text) as MdNode;
    const ours = transformFast(readFast(text)!, text) as MdNode;
    if (!isDeepStrictEqual(JSON.parse(JSON.stringify(ours)), JSON.parse(JSON.stringify(theirs)))) {
      fault("after the editor's steps");
      continue;
    }
    if (!isDeepStrictEqual(slicesOfTree(ours), slicesOfTree(theirs))) fault("slices");
    else if (!toDoc(ours).eq(toDoc(theirs))) fault("document");
  }
  return { taken, total, faults };
}

const corpusFiles = () => markdownFiles(join(WEB, "test/fixtures"));
const examples = () => commonMarkExamples().map((e) => e.markdown);

// Small edits of a text, the same on every run. Line edits (a line doubled,
// dropped, joined to the next, followed by a blank line, indented, or without
// its first character), up to `lineEdits` of them chosen by the seed, and
// `charEdits` edits at seeded places: a character taken out, put in from the
// syntax characters, doubled or swapped with the next.
const INSERTS = [
  "*",
  "_",
  "`",
  "[",
  "]",
  "(",
  ")",
  ">",
  "#",
  "-",
  "+",
  "|",
  "\\",
  "!",
  "<",
  "~",
  "=",
  ":",
  ".",
  " ",
  "  ",
  "\n",
  "\n\n",
  "1. ",
  "- ",
  "    ",
];
function mutations(text: string, seed: number, lineEdits: number, charEdits: number): string[] {
  const r = seeded(seed);
  const pick = (n: number) => Math.floor(r() * n);
  const lines = text.split("\n");
  const withLine = (n: number, replacement: string[], drop = 1) =>
    [...lines.slice(0, n), ...replacement, ...lines.slice(n + drop)].join("\n");
  const edits = (n: number, line: string): string[][] => [
    [line, line],
    [],
    [line + (lines[n + 1] ?? "")],
    [line, ""],
    ["  " + line],
    [line.slice(1)],
  ];
  // Which (line, edit) pairs: all of them, or as many as asked, by the seed.
  const chosen = Array.from({ length: lines.length * 6 }, (_, k) => k);
  while (chosen.length > lineEdits) chosen.splice(pick(chosen.length), 1);
  const byLine = chosen.map((k) => {
    const n = Math.floor(k / 6);
    return withLine(n, edits(n, lines[n]!)[k % 6]!, k % 6 === 2 ? 2 : 1);
  });
  const byChar: string[] = [];
  for (let k = 0; k < charEdits; k++) {
    const at = pick(text.length + 1);
    const edit = pick(5);
    const insert = edit === 1 || edit === 2 ? INSERTS[pick(INSERTS.length)]! : "";
    if (edit === 0) byChar.push(text.slice(0, at) + text.slice(at + 1));
    else if (insert) byChar.push(text.slice(0, at) + insert + text.slice(at));
    else if (edit === 3) byChar.push(text.slice(0, at) + text.slice(at, at + 1) + text.slice(at));
    else byChar.push(text.slice(0, at) + text.slice(at + 1, at + 2) + text.slice(at, at + 1) + text.slice(at + 2));
  }
  return [...byLine, ...byChar];
}

// The readers the comparison was checked against. An upgrade may change what
// remark reads; the differential test then needs another look (and this
// record a new line) before it vouches for the quick reader again.
const ORACLE: Record<string, string> = {
  micromark: "4.0.3",
  "micromark-core-commonmark": "2.0.4",
  "micromark-extension-gfm": "3.0.0",
  "micromark-extension-cjk-friendly": "2.0.2",
  "mdast-util-from-markdown": "2.1.0",
  "mdast-util-gfm": "3.1.0",
  "remark-parse": "11.0.0",
  "remark-gfm": "4.0.1",
  "remark-cjk-friendly": "2.3.3",
  "remark-cjk-friendly-gfm-strikethrough": "2.3.2",
};
const installed = (name: string) =>
  (JSON.parse(readFileSync(join(WEB, "node_modules", name, "package.json"), "utf8")) as { version: string }).version;
const plainPiece = (piece: string) => !/[<&$@\t^]/.test(piece);
const nastyTexts = (seed: number, count: number) => {
  const r = seeded(seed);
  return Array.from({ length: count }, (_, i) => nastyMarkdown(r, i % 2 ? plainPiece : undefined));
};

describe("quick Markdown reader", () => {
  it("is checked against the remark and micromark it was made with", () => {
    const found = Object.fromEntries(Object.keys(ORACLE).map((name) => [name, installed(name)]));
    expect(found).toEqual(ORACLE);
  });

  it("reads the fixtures and the CommonMark examples as remark does", () => {
    const texts = [...corpusFiles().map((f) => readFileSync(f, "utf8")), ...examples()];
    expect(texts.length).toBeGreaterThan(700);
    const r = compare(texts.flatMap(pieces));
    expect(r.faults).toEqual([]);
    // Some of it is taken, or the comparison proves nothing.
    expect(r.taken).toBeGreaterThan(r.total / 10);
  }, 600_000);

  it("reads small edits of the CommonMark examples and of the fixtures as remark does", () => {
    const texts = [
      ...examples().flatMap((t, i) => mutations(t, 1_000 + i, 12, 8)),
      ...corpusFiles().flatMap((f, i) => mutations(readFileSync(f, "utf8"), 50_000 + i, 1, 1)),
    ];
    const r = compare(texts.flatMap(pieces));
    expect(r.faults).toEqual([]);
    expect(r.taken).toBeGreaterThan(r.total / 10);
  }, 600_000);

  it("reads seeded mixes of nasty pieces as remark does", () => {
    const result = compare(nastyTexts(20240601, 8_000));
    expect(result.faults).toEqual([]);
    expect(result.taken).toBeGreaterThan(200);
  }, 600_000);

  it("takes every chunk of the benchmark's notes", () => {
    for (const size of [10_000, 100_000]) {
      const all = pieces(note(size));
      const r = compare(all);
      expect(r.faults).toEqual([]);
      expect(r.taken).toBe(all.length);
    }
    // The 1 MB note repeats the same blocks: each chunk is taken, a few are compared.
    const split = splitIntoChunks(note(1_000_000));
    expect(split.restChunks.every((c) => readFast(c) !== null)).toBe(true);
    const r = compare([split.firstChunk, ...split.restChunks.slice(0, 3), split.restChunks.at(-1)!]);
    expect(r.faults).toEqual([]);
    expect(r.taken).toBe(5);
  });

  it("hands back what it does not read the same way", () => {
    const refused = [
      "a\tb",
      "a\r\nb",
      "<div>x</div>",
      "a &amp; b",
      "$x$",
      "~~~s~~~",
      "| a |\n| - |\n    | b |",
      "- a | b\n-|-",
      "see x.www.example.com",
      "see (https://example.com/(a))",
      "see http://example.com_",
      "[see http://example.com",
      "mail a@b.co",
      "mail a\\@b.co",
      "> quote\nlazy",
      "> - a\n>\n> b",
      "x\n> 2) l",
      "    indented code",
      "- a\nlazy",
      "[a]: /url",
      "- [ ]\n  task",
      "a <b> c",
      "a&#35;",
      "x@y.z",
      "x[^1]",
      "*日本*語",
      "`a\nb`",
      "- [a][b\\\n  x",
      "```\nnever closed",
    ];
    for (const text of refused) expect(readFast(text), text).toBeNull();
  });

  it("cuts a CRLF text only outside its fences", () => {
    // The last line, without a CR, is the one piece the quick reader takes.
    const r = compare(["# A\r\n\r\n```\r\n\r\nb\r\n```\r\n\r\nc", "# A\r\n\r\n~~~ x\r\n\r\nb\r\n\r\nc"]);
    expect(r.faults).toEqual([]);
    expect(r.taken).toBe(1);
  });

  it("reads the texts it once misread as remark does, or leaves them to it", () => {
    const r = compare(["```js meta \ncode\n```", "see http://a.com.b_c", "www.x.ke_a"]);
    expect(r.faults).toEqual([]);
    expect(r.taken).toBe(1);
    // A definition whose label runs over a line or holds an escape keeps its
    // reference in the piece after it; blank quote lines before a block are
    // an empty paragraph to the editor's steps.
    const more = compare([
      "[Foo\nbar]: /url\n\nSee [Foo bar] here.",
      "[Foo\\]]: /url\n\nSee [Foo\\]] here.",
      ">\n>\n> a",
      "> a\n>\n>\n>\n> b",
      "See (https://example.org/x).",
    ]);
    expect(more.faults).toEqual([]);
    // A task check after an empty item lands on remark's root (built
    // without its assertions): such a piece is no run of blocks.
    const odd = () => ({ type: "root", children: [], checked: false });
    expect(readInPieces("-\n[ ] |\n\nb", odd)).toBeNull();
  });

  it("is used by a chunk's reading only while the editor's steps agree with it", () => {
    expect(transformsAgree(remark as never)).toBe(true);
    const text = "- a\n- b\n\nSome *text*\nover lines.\n";
    const reading = readChunk(open.ctx, text, 100);
    expect(reading.slices).toEqual([
      { start: 100, end: 107 },
      { start: 109, end: 132 },
    ]);
    // A processor whose steps do something else is never trusted.
    const other = { runSync: (tree: unknown) => ({ ...(tree as object), type: "other" }) };
    expect(transformsAgree(other)).toBe(false);
  });
});

describe("the print page's HTML through the quick reader", () => {
  // Byte for byte the HTML of the print page's own parse, on every text the
  // quick reader takes.
  function compareHtml(texts: string[]): { taken: number; faults: string[] } {
    let taken = 0;
    const faults: string[] = [];
    for (const text of texts) {
      if (!readFast(text)) continue;
      taken++;
      const slow = renderMarkdownTreeHtml(
        markdownHtmlProcessor.runSync(markdownHtmlProcessor.parse(text)) as unknown as HtmlNode,
        text,
      );
      if (renderMarkdownHtml(text) !== slow && faults.length < 5) faults.push(JSON.stringify(text.slice(0, 300)));
    }
    return { taken, faults };
  }

  it("renders the corpus, the benchmark's notes and the nasty mixes as the print page's parser does", () => {
    const texts = [
      ...corpusFiles().map((f) => readFileSync(f, "utf8")),
      ...examples(),
      note(10_000),
      ...nastyTexts(77, 3_000),
    ];
    const r = compareHtml(texts);
    expect(r.faults).toEqual([]);
    expect(r.taken).toBeGreaterThan(300);
  }, 600_000);
});
