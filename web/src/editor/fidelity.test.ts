// Golden notes of real-world Markdown: one typed character changes only the
// typed line, and only by that character.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { richEditorInteractions } from "./interactions";
import { openSavingNote, type SavingNote } from "./test/openNote";

const DIR = join(__dirname, "../../test/fixtures/fidelity");
const names = readdirSync(DIR)
  .filter((f) => f.endsWith(".md"))
  .sort();
const read = (name: string) => readFileSync(join(DIR, name), "utf8");

let open: SavingNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

// The note in the rich editor as it ships, its block map built as the idle
// time after opening builds it.
async function openFile(fileText: string): Promise<SavingNote> {
  open = await openSavingNote(fileText, richEditorInteractions);
  expect(open.save()).toBe(fileText);
  return open;
}

// The end of the first paragraph of the document (a table's first cell is one).
function endOfFirstParagraph(doc: import("@milkdown/kit/prose/model").Node): number {
  let at = -1;
  doc.descendants((node, pos) => {
    if (at >= 0) return false;
    if (node.type.name === "paragraph" && node.content.size > 0) {
      at = pos + 1 + node.content.size;
      return false;
    }
    return true;
  });
  return at;
}

// Where the typed character lands in the source.
function expectedTyped(text: string, ch: string): string {
  const table = /^\|[^|\n]*?(?= *\|)/m.exec(text);
  if (table && !/^[^|\n]+$/m.test(text.slice(0, table.index).trim() || "|")) {
    const at = table.index + table[0].length;
    return text.slice(0, at) + ch + text.slice(at);
  }
  const end = text.search(/\r?\n[ \t]*\r?\n|\r?\n?$/);
  return text.slice(0, end) + ch + text.slice(end);
}

describe("fidelity notes", () => {
  it.each(names)("%s: open and close keeps every byte, one typed character changes only its line", async (name) => {
    const text = read(name);
    const note = await openFile(text);
    note.view.dispatch(note.view.state.tr.insertText("Z", endOfFirstParagraph(note.view.state.doc)));
    expect(note.save()).toBe(expectedTyped(text, "Z"));
  });
});

// The position just inside the end of the first text node holding `text`.
function endOf(doc: import("@milkdown/kit/prose/model").Node, text: string): number {
  let at = -1;
  doc.descendants((node, pos) => {
    if (at < 0 && node.isText && node.text!.includes(text)) at = pos + node.text!.indexOf(text) + text.length;
    return at < 0;
  });
  return at;
}

describe("edits inside a block", () => {
  it.each([
    // Typed where it would extend the link, the link is written so that it stays as it was.
    ["See (https://example.org/x).\n", ").", "See (<https://example.org/x>).Z\n"],
    ["| a | b |\n|--:|---|\n| 1 | two |\n| 3 | four |\n", "four", "| a | b |\n|--:|---|\n| 1 | two |\n| 3 | fourZ |\n"],
    [
      "| Name   | Value |\n| :----- | ----: |\n| alpha  |     1 |\n| beta   |    22 |\n",
      "22",
      "| Name   | Value |\n| :----- | ----: |\n| alpha  |     1 |\n| beta   |    22Z |\n",
    ],
    ["Para.\n\n\n\n# #236 &amp; `x`\nNext.\n", "x", "Para.\n\n\n\n# #236 &amp; `x`Z\nNext.\n"],
    ["- one\n\n- two **b**\n\n  more\n", "more", "- one\n\n- two **b**\n\n  moreZ\n"],
    ["Party \u{1F389} &amp; \u{1F389} more &lt;.\n", "more <.", "Party \u{1F389} &amp; \u{1F389} more &lt;.Z\n"],
  ])("%j", async (text, after, expected) => {
    const { view, save } = await openFile(text);
    view.dispatch(view.state.tr.insertText("Z", endOf(view.state.doc, after)));
    expect(save()).toBe(expected);
  });
});
