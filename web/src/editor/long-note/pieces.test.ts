import { EditorState, Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { FenceTracker } from "./fenceTracker";
import { parseMarkdown } from "./grammar";
import {
  buildPieceIndex,
  canStartPiece,
  CHUNK,
  pieceAt,
  pieceIndexField,
  pieceRange,
  pieceTree,
  splitPieces,
  updatePieceIndex,
} from "./pieces";

const doc = (s: string) => Text.of(s.split("\n"));
const para = (i: number) => `Paragraph ${i} with some words in it.`;
const starts = (s: string, chunk: number) => buildPieceIndex(doc(s), chunk).starts;
const lineOf = (s: string, pos: number) => s.slice(pos, s.indexOf("\n", pos) < 0 ? undefined : s.indexOf("\n", pos));

describe("piece boundaries", () => {
  it("fall after a blank line once C characters have gone by", () => {
    const text = Array.from({ length: 6 }, (_, i) => para(i)).join("\n\n");
    const got = starts(text, 60);
    expect(got[0]).toBe(0);
    expect(got.length).toBeGreaterThan(2);
    for (const s of got.slice(1)) expect(text[s - 1]).toBe("\n");
  });

  // Each block is long and made only of lines that may not start a piece,
  // or sits inside a fence or comment whose lines could.
  const blocks: [string, string][] = [
    ["fence", "```\ncode\n\nmore code\n\nstill code\n```"],
    ["tilde fence", "~~~js\nx\n\ny\n\nz\n~~~"],
    ["math block", "$$\na\n\nb\n\nc\n$$"],
    ["open comment", "<!-- note\n\ninside\n\nstill\n-->"],
    ["list", "- one\n\n- two\n\n  three\n\n- four"],
    ["ordered list", "1. one\n\n2) two\n\n10. ten"],
    ["quote", "> a\n\n> b\n\n> c"],
    ["table", "| a |\n|---|\n\n| b |"],
    ["indented", "text\n\n    code\n\n\tmore"],
  ];

  it.each(blocks)("never fall inside a %s", (_name, block) => {
    const text = `${para(0)}\n\n${block}\n\n${para(1)}`;
    const from = text.indexOf(block);
    for (const s of starts(text, 5)) {
      if (s <= from || s >= from + block.length) continue;
      throw new Error(`boundary inside at ${JSON.stringify(lineOf(text, s))}`);
    }
  });

  it("keep a paragraph longer than 4 × C whole", () => {
    const text = Array.from({ length: 50 }, (_, i) => para(i)).join("\n");
    expect(starts(text, 10)).toEqual([0]);
  });

  it("does not take a backtick run with a backtick after it for a fence", () => {
    const t = new FenceTracker();
    t.advance("```a`b");
    expect(t.closed).toBe(true);
    t.advance("````");
    t.advance("```");
    expect(t.closed).toBe(false);
    t.advance("`````");
    expect(t.closed).toBe(true);
  });
});

describe("piece update", () => {
  const chunk = 60;
  const base = Array.from({ length: 12 }, (_, i) => para(i)).join("\n\n");

  it("keeps untouched trees, drops touched ones and maps starts", () => {
    const d = doc(base);
    const index = buildPieceIndex(d, chunk);
    index.trees = index.trees.map(() => ({}) as never);
    const state = EditorState.create({ doc: d });
    const last = index.starts[index.starts.length - 1]!;
    const tr = state.update({ changes: { from: last + 2, insert: "XX" } });
    const next = updatePieceIndex(index, tr.changes, d, tr.state.doc, chunk);
    expect(next.starts).toEqual(index.starts);
    expect(next.trees[0]).not.toBeNull();
    expect(next.trees[next.trees.length - 1]).toBeNull();
    const tr2 = state.update({ changes: { from: 0, insert: "Intro.\n\n" } });
    const moved = updatePieceIndex(index, tr2.changes, d, tr2.state.doc, chunk);
    expect(moved.starts.slice(1)).toEqual(index.starts.slice(1).map((s) => s + 8));
    // An edit in a middle piece: the pieces before and after it keep their trees, those after move.
    const k = Math.floor(index.starts.length / 2);
    const at = index.starts[k]! + 3;
    const tr3 = state.update({ changes: { from: at, insert: "XX" } });
    const mid = updatePieceIndex(index, tr3.changes, d, tr3.state.doc, chunk);
    expect(mid.starts).toEqual(index.starts.map((s) => (s > at ? s + 2 : s)));
    expect(mid.trees.map((t, i) => (i === k ? t : t === index.trees[i]))).toEqual(
      index.trees.map((_, i) => (i === k ? null : true)),
    );
    expect([...mid.renewed!]).toEqual([k]);
  });

  it("marks as renewed every piece whose text or boundaries an edit changed", () => {
    const d = doc(base);
    const index = buildPieceIndex(d, chunk);
    const state = EditorState.create({ doc: d });
    const [s1, s2] = [index.starts[1]!, index.starts[2]!];
    const edits = [
      { from: s1 + 3, insert: "x" },
      { from: s1, insert: "y" },
      { from: s1, insert: "- " },
      { from: s1 - 1, insert: "z" },
      { from: s1 - 2, to: s1, insert: " " },
      { from: s1 - 2, to: s2 + 4, insert: "" },
      { from: s2 - 1, to: s2, insert: "" },
      { from: 0, insert: "Intro.\n\n" },
      { from: d.length, insert: `\n\n${base}` },
    ];
    for (const change of edits) {
      const tr = state.update({ changes: change });
      const next = updatePieceIndex(index, tr.changes, d, tr.state.doc, chunk);
      const before = new Map(index.starts.map((s, i) => [s, pieceRange(index, i, d)]));
      next.starts.forEach((s, i) => {
        if (next.renewed!.has(i)) return;
        const { from, to } = pieceRange(next, i, tr.state.doc);
        const old = [...before.values()].find((r) => tr.changes.mapPos(r.from, -1) === s);
        expect(old, `piece ${i} after ${JSON.stringify(change)}`).toBeDefined();
        expect(tr.state.doc.sliceString(from, to)).toBe(d.sliceString(old!.from, old!.to));
      });
      expect(next.renewed!.size).toBeGreaterThan(0);
    }
  });

  it("merges a piece whose start is no longer a boundary", () => {
    const d = doc(base);
    const index = buildPieceIndex(d, chunk);
    const b = index.starts[1]!;
    const state = EditorState.create({ doc: d });
    // Join the boundary line to the paragraph above.
    const tr = state.update({ changes: { from: b - 2, to: b, insert: " " } });
    const next = updatePieceIndex(index, tr.changes, d, tr.state.doc, chunk);
    expect(next.starts).not.toContain(b - 1);
    expect(next.starts.length).toBe(index.starts.length - 1);
  });

  it("splits a run of short paragraphs again when its piece grows past 4 × C", () => {
    const d = doc("Start.");
    const index = buildPieceIndex(d, chunk);
    const state = EditorState.create({ doc: d });
    const tr = state.update({ changes: { from: d.length, insert: `\n\n${base}` } });
    const next = updatePieceIndex(index, tr.changes, d, tr.state.doc, chunk);
    expect(next.starts.length).toBeGreaterThan(1);
    for (let i = 0; i < next.starts.length; i++) {
      const { from, to } = pieceRange(next, i, tr.state.doc);
      expect(to - from).toBeLessThanOrEqual(4 * chunk);
    }
    expect(pieceAt(next, next.starts[1]!)).toBe(1);
    expect(pieceAt(next, next.starts[1]! - 1)).toBe(0);
  });

  it("turns an earlier reference into a link when its definition is added far below", () => {
    const filler = Array.from({ length: Math.ceil((3 * CHUNK) / 40) }, (_, i) => para(i)).join("\n\n");
    let state = EditorState.create({ doc: `See [Far Label] here.\n\n${filler}`, extensions: pieceIndexField });
    const hasLink = () => {
      let found = false;
      pieceTree(state, 0).iterate({ enter: (n) => void (n.name === "Link" && (found = true)) });
      return found;
    };
    expect(hasLink()).toBe(false);
    state = state.update({ changes: { from: state.doc.length, insert: "\n\n[far label]: https://x.test" } }).state;
    const index = state.field(pieceIndexField);
    expect(index.starts.length).toBeGreaterThan(1);
    expect(pieceAt(index, state.doc.length)).toBeGreaterThan(0);
    expect(index.definitions.get("far label")).toBe("https://x.test");
    expect(hasLink()).toBe(true);
  });
});

// The boundaries as a walk over the document's lines finds them.
function referenceSplit(d: Text, from: number, to: number, chunk: number): number[] {
  const out: number[] = [];
  const tracker = new FenceTracker();
  let prevBlank = false;
  let count = 0;
  for (let n = d.lineAt(from).number; n <= d.lines; n++) {
    const line = d.line(n);
    if (line.from >= to) break;
    const blank = /^[ \t]*$/.test(line.text);
    if (line.from > from && prevBlank && count >= chunk && tracker.closed && !blank && canStartPiece(line.text)) {
      out.push(line.from);
      count = 0;
    }
    tracker.advance(line.text);
    count += line.text.length + 1;
    prevBlank = blank;
  }
  return out;
}

describe("splitPieces over a range", () => {
  it("finds the boundaries a walk over the lines finds, from any offset", () => {
    const kinds = [
      (i: number) => para(i),
      () => "```\ncode\n\n# not a heading\n```",
      () => "  ```\nindented fence\n\n  ```",
      () => "~~~\n\n~~~",
      () => "$$\nx\n\n$$",
      () => "<!-- a\n\nb -->",
      () => "<!-- one line -->",
      () => "- a\n\n- b",
      () => "> q\n>\n> r",
      () => " \t",
      () => "``` not a fence ```",
      () => "",
    ];
    const text = Array.from({ length: 120 }, (_, i) => kinds[(i * 7) % kinds.length]!(i)).join("\n\n") + "\n";
    const d = doc(text);
    for (const chunk of [1, 30, 200])
      for (const [from, to] of [
        [0, d.length],
        [1, d.length],
        [57, 900],
        [d.line(40).from, d.line(90).from],
        [d.length, d.length],
      ])
        expect(splitPieces(d, from!, to!, chunk)).toEqual(referenceSplit(d, from!, to!, chunk));
    expect(buildPieceIndex(d, 30).starts).toEqual([0, ...referenceSplit(d, 0, d.length, 30)]);
  });

  it("only returns boundaries inside the range", () => {
    const text = Array.from({ length: 20 }, (_, i) => para(i)).join("\n\n");
    const d = doc(text);
    const got = splitPieces(d, 100, 500, 30);
    for (const s of got) {
      expect(s).toBeGreaterThan(100);
      expect(s).toBeLessThan(500);
    }
  });
});

describe("incremental piece parsing", () => {
  it("gives the same trees as a fresh parse after edits", () => {
    const text = Array.from({ length: Math.ceil((2.5 * CHUNK) / 40) }, (_, i) =>
      i % 9 === 0 ? `## Head ${i}` : `${para(i)} **b** [[w|x]]`,
    ).join("\n\n");
    let state = EditorState.create({ doc: text, extensions: pieceIndexField });
    const trees = () => state.field(pieceIndexField).starts.map((_, i) => pieceTree(state, i).toString());
    trees();
    const edits = [
      { from: 5, insert: "**" },
      { from: 40, insert: "\n\n- item\n" },
      { from: 200, to: 260, insert: "" },
      { from: 3, insert: "~~x~~ " },
    ];
    for (const change of edits) {
      state = state.update({ changes: change }).state;
      const reused = trees();
      const index = state.field(pieceIndexField);
      const fresh = index.starts.map((_, i) => {
        const { from, to } = pieceRange(index, i, state.doc);
        return parseMarkdown(state.doc.sliceString(from, to), index.definitions).toString();
      });
      expect(reused).toEqual(fresh);
    }
  });
});
