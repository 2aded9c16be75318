import { describe, expect, it } from "vitest";
import { lcsDiff, myersDiff } from "../../shared/diff";
import { applyLineMerge, mergeLines, mergeWords } from "./lineMerge";
import {
  findSections,
  markerOfHtml,
  markerOfLine,
  MARKER_END,
  MARKER_NEW,
  MARKER_YOURS,
  readMarkedLines,
  writeMarkedLines,
} from "./markers";

const eq = (a: string, b: string) => a === b;

function merged(base: string, mine: string, theirs: string) {
  const r = mergeLines(base, mine, theirs);
  if (r.kind === "whole") return { kind: r.kind, text: undefined, places: undefined, changes: undefined };
  return { kind: r.kind, ...applyLineMerge(mine, r) };
}

describe("diffs", () => {
  it("Myers and LCS agree on the hunks of simple edits", () => {
    const base = "a b c d e f".split(" ");
    const side = "a x c d f g".split(" ");
    const want = [
      { from: 1, to: 2, sideFrom: 1, sideTo: 2 },
      { from: 4, to: 5, sideFrom: 4, sideTo: 4 },
      { from: 6, to: 6, sideFrom: 5, sideTo: 6 },
    ];
    expect(myersDiff(base, side, eq, 100)).toEqual(want);
    expect(lcsDiff(base, side, eq, 100)).toEqual(want);
  });

  it("gives up beyond the caps", () => {
    const a = Array.from({ length: 30 }, (_, i) => `a${i}`);
    const b = Array.from({ length: 30 }, (_, i) => `b${i}`);
    expect(myersDiff(a, b, eq, 59)).toBeNull();
    expect(myersDiff(a, b, eq, 60)).toHaveLength(1);
    expect(lcsDiff(a, b, eq, 899)).toBeNull();
    expect(lcsDiff(["p", ...a, "q"], ["p", ...b, "q"], eq, 900)).toHaveLength(1);
  });

  it("an LCS tie advances in base first", () => {
    // base "x y", side "y x": keeping either is one match; base first keeps "y".
    expect(lcsDiff(["x", "y"], ["y", "x"], eq, 100)).toEqual([
      { from: 0, to: 1, sideFrom: 0, sideTo: 0 },
      { from: 2, to: 2, sideFrom: 1, sideTo: 2 },
    ]);
  });
});

describe("line merge", () => {
  const base = ["one", "two", "three", "four", "five", "six", "seven"].join("\n\n");
  const edit = (text: string, index: number, line: string) => {
    const parts = text.split("\n\n");
    parts[index] = line;
    return parts.join("\n\n");
  };

  it.each([
    {
      name: "disjoint paragraphs merge",
      mine: edit(base, 6, "seven, mine"),
      theirs: edit(base, 2, "three, theirs"),
      kind: "merge",
      text: edit(edit(base, 6, "seven, mine"), 2, "three, theirs"),
    },
    {
      name: "the same change on both sides",
      mine: edit(base, 1, "TWO"),
      theirs: edit(base, 1, "TWO"),
      kind: "merge",
      text: edit(base, 1, "TWO"),
    },
    { name: "only mine changed", mine: edit(base, 1, "TWO"), theirs: base, kind: "merge", text: edit(base, 1, "TWO") },
    {
      name: "one line, different words",
      mine: edit(base, 3, "the quick brown fox jumps"),
      theirs: edit(base, 3, "the slow brown fox leaps"),
      base: edit(base, 3, "the quick brown fox jumps"),
      kind: "merge",
    },
  ])("$name", ({ mine, theirs, kind, text, ...rest }) => {
    const r = merged(rest.base ?? base, mine, theirs);
    expect(r.kind).toBe(kind);
    if (text !== undefined) expect(r.text).toBe(text);
  });

  it("merges one sentence word by word, and one word changed on both sides is one place", () => {
    const b = "The cat sat on the mat today.";
    expect(merged(b, "The dog sat on the mat today.", "The cat sat on the rug today.").text).toBe(
      "The dog sat on the rug today.",
    );
    const clash = merged(b, "The dog sat on the mat today.", "The bird sat on the mat today.");
    expect(clash.kind).toBe("choose");
    expect(clash.places).toEqual([{ from: 0, to: 1, theirs: ["The bird sat on the mat today."] }]);
    // neighbouring words with only a space between them collide too
    expect(mergeWords("a b c", "a B c", "a b C")).toBeNull();
    expect(mergeWords("a b c d", "a B c d", "a b c D")).toEqual([{ from: 6, to: 7, text: "D", before: "d" }]);
  });

  it("records the text each automatic edit replaced", () => {
    const r = merged("a\nb\nc", "a\nb\nc\nmine", "a\nB\nc");
    expect(r.text).toBe("a\nB\nc\nmine");
    expect(r.changes).toEqual([{ from: 1, to: 2, before: ["b"], lines: true }]);
  });

  it("gives the whole-file answer beyond the line cap", () => {
    const big = Array.from({ length: 2_100 }, (_, i) => `line ${i}`).join("\n");
    const other = Array.from({ length: 2_100 }, (_, i) => `other ${i}`).join("\n");
    expect(mergeLines(big, big + "\nmine", other).kind).toBe("whole");
  });
});

// Random edit pairs: disjoint edits all land; with overlaps, the marker form
// holds every line of both sides.
describe("random edit pairs", () => {
  let seed = 7;
  const rand = (n: number) => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return seed % n;
  };

  it("keeps both sides' edits and loses no line while undecided", () => {
    for (let round = 0; round < 300; round++) {
      const base = Array.from({ length: 6 + rand(10) }, (_, i) => `base ${i}`);
      const mine = [...base];
      const theirs = [...base];
      const touched = new Set<number>();
      for (let k = 0; k < 3; k++) {
        const i = rand(base.length);
        if (!touched.has(i)) mine[i] = `mine ${i} ${round}`;
        touched.add(i);
      }
      const overlap = rand(3) === 0;
      for (let k = 0; k < 3; k++) {
        const i = rand(base.length);
        if (touched.has(i) && !overlap) continue;
        theirs[i] = `theirs ${i} ${round}`;
      }
      const r = mergeLines(base.join("\n"), mine.join("\n"), theirs.join("\n"));
      expect(r.kind).not.toBe("whole");
      if (r.kind === "whole") continue;
      const applied = applyLineMerge(mine.join("\n"), r);
      const out = applied.text.split("\n");
      if (r.places.length === 0) {
        const want = base.map((b, i) => (mine[i] !== b ? mine[i] : theirs[i]));
        expect(out).toEqual(want);
      }
      const kept = writeMarkedLines(out, applied.places).join("\n");
      for (const line of [...mine, ...theirs]) if (!line.startsWith("base")) expect(kept).toContain(line);
      // and reading the markers back gives the same text and places
      const back = readMarkedLines(kept.split("\n"));
      expect(back.lines).toEqual(out);
      expect(back.places.map((p) => p.theirs)).toEqual(applied.places.map((p) => p.theirs));
    }
  });
});

describe("markers", () => {
  it("reads the three comments, with quote and list prefixes", () => {
    expect(markerOfLine(MARKER_YOURS)).toEqual({ kind: "yours", prefix: "" });
    expect(markerOfLine("> - " + MARKER_NEW)).toEqual({ kind: "new", prefix: "> - " });
    expect(markerOfLine("  12) <!--lirn:undecided end-->  ")?.kind).toBe("end");
    expect(markerOfLine("text " + MARKER_END)).toBeNull();
    expect(markerOfLine("<!-- lirn:undecided newer -->")).toBeNull();
    expect(markerOfHtml(`  ${MARKER_END}\n`)).toBe("end");
    expect(markerOfHtml("<!-- something else -->")).toBeNull();
  });

  it.each([
    { name: "one complete section", kinds: ["yours", null, "new", null, "end"], want: [{ yours: 0, new: 2, end: 4 }] },
    { name: "missing end", kinds: ["yours", null, "new", null], want: [] },
    { name: "missing new", kinds: ["yours", null, "end"], want: [] },
    { name: "out of order", kinds: ["new", "yours", "end", "new"], want: [] },
    {
      name: "a stray yours inside mine starts over",
      kinds: ["yours", null, "yours", null, "new", null, "end"],
      want: [{ yours: 2, new: 4, end: 6 }],
    },
    {
      name: "a stray new inside theirs drops the section",
      kinds: ["yours", "new", null, "new", "end", "yours", "new", "end"],
      want: [{ yours: 5, new: 6, end: 7 }],
    },
  ] as const)("$name", ({ kinds, want }) => {
    expect(findSections(kinds)).toEqual(want);
  });

  it("a marker-like line pasted into mine stays text on resume", () => {
    const text = [
      MARKER_YOURS,
      "",
      "pasted",
      "",
      MARKER_YOURS,
      "",
      "mine",
      "",
      MARKER_NEW,
      "",
      "theirs",
      "",
      MARKER_END,
      "",
      "after",
    ];
    const r = readMarkedLines(text);
    expect(r.lines).toEqual([MARKER_YOURS, "", "pasted", "", "mine", "", "after"]);
    expect(r.places).toEqual([{ from: 4, to: 5, theirs: ["theirs"] }]);
  });

  it("an empty mine leaves an empty place and keeps theirs aside", () => {
    const kept = writeMarkedLines(["a", "", "b"], [{ from: 2, to: 2, theirs: ["gone"] }]);
    expect(kept).toEqual(["a", "", MARKER_YOURS, "", MARKER_NEW, "", "gone", "", MARKER_END, "", "b"]);
    expect(readMarkedLines(kept)).toEqual({ lines: ["a", "", "b"], places: [{ from: 2, to: 2, theirs: ["gone"] }] });
  });
});
