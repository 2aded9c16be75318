// A caret carried between the rich editor's document and the note's source:
// it lands before the same character both ways, past the markup around it.
import type { Node } from "@milkdown/kit/prose/model";
import { afterEach, describe, expect, it } from "vitest";
import { openNote, type OpenNote } from "../test/openNote";
import { buildMap } from "./blockMap";
import { docPositionOf, sourceOffsetOf } from "./caretSource";

let open: OpenNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

// "‸" marks the caret in the source.
const CASES: [string, string][] = [
  ["a heading, past its marker", "# Title\n\n## Pa‸rt one\n"],
  ["the start of a heading's text", "## ‸Part one\n"],
  ["inside emphasis", "Some *od‸d* text\n"],
  ["after emphasis", "Some *odd*   te‸xt\n"],
  ["inside a link's text", "See [the li‸nk](http://x.y/z) here\n"],
  ["after a link", "See [link](http://x.y/link) li‸nk\n"],
  ["right after a code span, outside it", "Use `code`‸ next\n"],
  ["a nested list item", "- one\n- two\n  - thr‸ee\n"],
  ["a quote's second line", "> quoted\n> li‸ne\n"],
  ["fenced code", "```js\nconst‸ a = 1;\n```\n"],
  ["a paragraph after blank lines", "First\n\n\n\nSec‸ond\n"],
  ["an escape", "a \\*lit‸eral\\* b\n"],
  ["a table cell", "| a | b |\n| --- | --- |\n| c‸d | e |\n"],
  ["the end of a paragraph", "One\n\nTwo *odd* end‸\n"],
];

function topBlocks(doc: Node): Node[] {
  const out: Node[] = [];
  doc.forEach((n) => out.push(n));
  return out;
}

describe("a caret between document and source", () => {
  it.each(CASES)("%s", async (_, marked) => {
    const offset = marked.indexOf("‸");
    const source = marked.replace("‸", "");
    open = await openNote(source);
    const doc = open.view.state.doc;
    const map = buildMap(open.ctx, open.parts.body, topBlocks(doc), true)!;
    const pos = docPositionOf(doc, offset, map);
    // The document shows the same text around the caret.
    const after = source.slice(offset).match(/^[A-Za-z]*/)![0];
    const before = source.slice(0, offset).match(/[A-Za-z]*$/)![0];
    expect(doc.textBetween(pos, Math.min(doc.content.size, pos + after.length), "\n")).toBe(after);
    expect(doc.textBetween(Math.max(0, pos - before.length), pos, "\n")).toBe(before);
    expect(sourceOffsetOf(doc, pos, map)).toBe(offset);
  });
});
