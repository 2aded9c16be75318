import { afterEach, describe, expect, it } from "vitest";
import { countBlocks, isLongNote, longNoteBlockThreshold, LONG_NOTE_BLOCKS_KEY } from "./longNoteDecision";

// n blank-line-separated blocks padded to exactly `chars` characters.
function note(blocks: number, chars: number): string {
  const text = Array.from({ length: blocks }, () => "p").join("\n\n");
  if (text.length > chars) throw new Error("too many blocks for the size");
  return text + " ".repeat(chars - text.length);
}

describe("long-note decision", () => {
  afterEach(() => localStorage.removeItem(LONG_NOTE_BLOCKS_KEY));

  it("uses the character shortcut only with the default threshold", () => {
    expect(isLongNote(note(20_000, 399_999))).toBe(false);
    expect(isLongNote(note(10_000, 400_000))).toBe(true);
    expect(isLongNote(note(9_999, 400_000))).toBe(false);
  });

  it("reads the threshold from local storage when it is a positive number", () => {
    for (const [raw, want] of [
      ["5", 5],
      ["0", 10_000],
      ["-3", 10_000],
      ["x", 10_000],
      ["12000", 12_000],
    ] as const) {
      localStorage.setItem(LONG_NOTE_BLOCKS_KEY, raw);
      expect(longNoteBlockThreshold()).toBe(want);
    }
    localStorage.setItem(LONG_NOTE_BLOCKS_KEY, "5");
    expect(isLongNote("a\n\nb\n\nc\n\nd\n\ne")).toBe(true);
    expect(isLongNote("a\n\nb\n\nc\n\nd")).toBe(false);
  });

  it("counts headings as blocks even without blank lines, plain lines as one", () => {
    const cases: [string, number][] = [
      ["# a\n# b\n  # c", 3],
      ["a\nb\nc", 1],
      ["a\n \t\r\nb\r\n\r\nc", 3],
      ["", 0],
    ];
    for (const [text, want] of cases) expect(countBlocks(text, 100)).toBe(want);
    expect(countBlocks("a\n\nb\n\nc\n\nd", 2)).toBe(2);
  });
});
