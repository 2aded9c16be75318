// The quick reader against remark, the reader it stands in for: on every text
// it takes, the same syntax tree with positions, the same tree after the
// editor's steps, the same document and the same block map slices. Texts are
// the fixtures, the Markdown files shipped in node_modules (real files nobody
// here wrote), the benchmark's notes and seeded random mixes of the pieces
// readers disagree on; each is read whole and as the chunks a long note
// opens with.
import { remarkCtx } from "@milkdown/kit/core";
import type { Node } from "@milkdown/kit/prose/model";
import { existsSync, readFileSync, readdirSync } from "node:fs";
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
import { nastyMarkdown, seeded } from "../test/nastyMarkdown";
import { openNote, type OpenNote } from "../test/openNote";
import { slicesOfTree, type MdNode } from "./blockMap";
import { splitIntoChunks } from "./chunkSplitter";
import { readFast, readInPieces, type MdastNode } from "./fastReader";
import { transformFast, transformsAgree } from "./fastTransforms";

const WEB = join(__dirname, "../../..");

function markdownFiles(dir: string, out: string[] = []): string[] {
  if (!existsSync(dir)) return out;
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

const corpusFiles = () => [
  ...markdownFiles(join(WEB, "test/fixtures")),
  ...markdownFiles(join(WEB, "../../shared/fixtures")),
  ...markdownFiles(join(WEB, "node_modules")),
];
const plainPiece = (piece: string) => !/[<&$@\t^]/.test(piece);
const nastyTexts = (seed: number, count: number) => {
  const r = seeded(seed);
  return Array.from({ length: count }, (_, i) => nastyMarkdown(r, i % 2 ? plainPiece : undefined));
};

describe("quick Markdown reader", () => {
  it("reads the fixtures and the Markdown files in node_modules as remark does", () => {
    const files = corpusFiles();
    expect(files.length).toBeGreaterThan(300);
    // The dozen change logs past 64 KB add time, not cases.
    const texts = files.map((f) => readFileSync(f, "utf8")).filter((t) => t.length <= 64_000);
    const r = compare(texts.flatMap(pieces));
    expect(r.faults).toEqual([]);
    // Some of it is taken, or the comparison proves nothing.
    expect(r.taken).toBeGreaterThan(r.total / 10);
  }, 120_000);

  it("reads seeded mixes of nasty pieces as remark does", () => {
    const result = compare(nastyTexts(20240601, 8_000));
    expect(result.faults).toEqual([]);
    expect(result.taken).toBeGreaterThan(200);
  }, 120_000);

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
      ...corpusFiles()
        .map((f) => readFileSync(f, "utf8"))
        .filter((t) => t.length <= 64_000),
      note(10_000),
      ...nastyTexts(77, 3_000),
    ];
    const r = compareHtml(texts);
    expect(r.faults).toEqual([]);
    expect(r.taken).toBeGreaterThan(300);
  }, 120_000);
});
