import { EditorSelection, EditorState, RangeSet, type TransactionSpec } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { pieceIndexField } from "../pieces";
import { buildDecorations, type Built } from "./build";
import { patchDecorations, plainEdit } from "./patch";

const DOC = [
  "# Title with **bold**",
  "",
  "",
  "Para one with *em*, a [link](https://x.org) and \\*escaped\\* text",
  "that wraps onto a second line with `code`.",
  "",
  "- item one with **bold**",
  "- item two",
  "",
  "> quoted paragraph with [[Wiki Page|label]] in it",
  "",
  "Last paragraph $x^2$ &amp; an ![img](a.png) image.",
  "",
  "$$a+b$$",
  "",
  "| a | b |",
  "| --- | --- |",
  "| 1 | 2 |",
  "",
].join("\n");

const input = (state: EditorState, ranges: { from: number; to: number }[]) => {
  const caretLines = new Set<number>();
  const line = state.doc.lineAt(state.selection.main.head);
  if (/^[ \t>]*$/.test(line.text)) caretLines.add(line.from);
  return { state, ranges, caretLines, selection: state.selection.ranges };
};

function same(a: Built, b: Built, length: number): void {
  expect(RangeSet.eq([a.decorations], [b.decorations], 0, length)).toBe(true);
  expect(a.atomic).toEqual(b.atomic);
  expect(a.escapes).toEqual(b.escapes);
}

// Applies `spec` at a caret placed at `caret` (a substring of DOC, placed after
// it) and returns the patched and the fully built sets, or null when patching declined.
function edit(caret: string, spec: (pos: number) => TransactionSpec) {
  const at = DOC.indexOf(caret) + caret.length;
  const start = EditorState.create({ doc: DOC, extensions: pieceIndexField, selection: EditorSelection.cursor(at) });
  const ranges = [{ from: 0, to: DOC.length }];
  const old = buildDecorations(input(start, ranges));
  const tr = start.update(spec(at));
  const newRanges = [{ from: 0, to: tr.state.doc.length }];
  const patched = patchDecorations(old, start, ranges, tr.changes, input(tr.state, newRanges));
  const plain = plainEdit(start, tr.state, tr.changes) !== null;
  return { patched, plain, full: buildDecorations(input(tr.state, newRanges)), length: tr.state.doc.length };
}

const type = (text: string) => (pos: number) => ({
  changes: { from: pos, insert: text },
  selection: EditorSelection.cursor(pos + text.length),
});
const del = (n: number) => (pos: number) => ({
  changes: { from: pos - n, to: pos },
  selection: EditorSelection.cursor(pos - n),
});

describe("patched live decorations", () => {
  // Plain typing in inline blocks is patched, and the result is the full build's.
  it.each([
    ["heading", "# Title", type("x")],
    ["after bold", "with **bold**", type("y")],
    ["paragraph start", "\n\n\n", type("A")],
    ["second line of a paragraph", "that wraps", type(" more")],
    ["paragraph end", "with `code`.", type("!")],
    ["inside a link label", "[li", type("n")],
    ["list item text", "- item two", type("s")],
    ["quoted paragraph", "> quoted", type("q")],
    ["before inline math", "Last paragraph ", type("z")],
    ["a deleted letter", "Para one", del(1)],
    ["a mark typed", "Para one with ", type("*")],
  ])("%s", (_name, caret, spec) => {
    const { patched, full, length } = edit(caret, spec);
    expect(patched).not.toBeNull();
    same(patched!, full, length);
  });

  // Edits that change a block's kind or extent, or reach past one line, are left to the full build.
  it.each([
    ["a heading mark", "\n\n\n", type("# ")],
    ["a new line", "Para one", type("\n\n")],
    ["a rule", "\n\n\n", type("***\n\n")],
    ["a list marker", "\n\n\n", type("- ")],
    ["a blank line's text", "# Title with **bold**\n", type("x")],
    // Widgets are kept only for edits outside them.
    ["display math", "$$a", type("c")],
    ["a table cell", "| 1", type("0")],
  ])("%s", (_name, caret, spec) => {
    const { patched, plain, full, length } = edit(caret, spec);
    expect(plain).toBe(false);
    if (patched) same(patched, full, length);
    else expect(patched).toBeNull();
  });

  it("declines when the viewport moved", () => {
    const at = DOC.indexOf("Para one");
    const start = EditorState.create({ doc: DOC, extensions: pieceIndexField, selection: EditorSelection.cursor(at) });
    const old = buildDecorations(input(start, [{ from: 0, to: 200 }]));
    const tr = start.update(type("x")(at));
    expect(
      patchDecorations(old, start, [{ from: 0, to: 200 }], tr.changes, input(tr.state, [{ from: 0, to: 150 }])),
    ).toBeNull();
  });
});
