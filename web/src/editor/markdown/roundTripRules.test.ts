import { afterEach, describe, expect, it } from "vitest";
import { serializeWhole } from "./serialize";
import { openNote, type OpenNote } from "../test/openNote";

let open: OpenNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

const names = (o: OpenNote) => {
  const out: string[] = [];
  o.view.state.doc.forEach((n) => out.push(n.content.size === 0 ? `${n.type.name}(empty)` : n.type.name));
  return out;
};

describe("round-trip rules in a whole write", () => {
  it("three blank lines open as one empty paragraph", async () => {
    open = await openNote("One.\n\n\n\nTwo.\n");
    expect(names(open).slice(0, 3)).toEqual(["paragraph", "paragraph(empty)", "paragraph"]);
  });

  it.each([
    ["an empty paragraph between lists is written as <br />", "- a\n\n<br />\n\n- b\n", "- a\n\n<br />\n\n- b\n"],
    ["an empty paragraph elsewhere is written as nothing", "A.\n\n<br />\n\nB.\n", "A.\n\nB.\n"],
    [
      "a task item starting '1.' gets no backslash",
      "- [ ] 1. first\n- [x] \\# hash\n",
      "- [ ] 1. first\n- [x] # hash\n",
    ],
    [
      "wikilinks are not escaped",
      "See [[Some_Page|the page]] and [[b_c]].\n",
      "See [[Some_Page|the page]] and [[b_c]].\n",
    ],
    [
      "a wikilink's pipe in a table cell is escaped",
      "| a |\n| - |\n| [[x\\|y]] |\n",
      "| a        |\n| -------- |\n| [[x\\|y]] |\n",
    ],
    ["bullets follow the note's style", "* one\n* two\n\nText\n", "* one\n* two\n\nText\n"],
    [
      "CJK table cells are padded by display width",
      "| 名前 | n |\n|:--|--:|\n| 東 | 1 |\n",
      "| 名前 |  n |\n| :--- | -: |\n| 東   |  1 |\n",
    ],
    ["soft breaks stay line breaks", "line one\nline two\n", "line one\nline two\n"],
    ["hard breaks follow the note's style", "one  \ntwo  \nthree\n", "one  \ntwo  \nthree\n"],
    [
      "reference definitions are never dropped nor inlined",
      '[a][x] and [x].\n\n[x]: /u "T"\n[unused]: /v\n',
      '[a][x] and [x].\n\n[x]: /u "T"\n\n[unused]: /v\n',
    ],
  ])("%s", async (_name, input, expected) => {
    open = await openNote(input);
    expect(serializeWhole(open.ctx, open.view.state.doc)).toBe(expected);
  });
});

describe("list item labels", () => {
  it("number by nesting depth, show task boxes and bullets", async () => {
    open = await openNote(
      "1. one\n2. two\n   1. a\n   2. b\n      1. i\n      2. ii\n- [x] done\n- [ ] todo\n\n- plain\n",
    );
    const labels = [...open.view.dom.querySelectorAll(".label")].map((l) => `${l.className}:${l.textContent}`);
    expect(labels).toEqual([
      "label ordered:1.",
      "label ordered:2.",
      "label ordered:a.",
      "label ordered:b.",
      "label ordered:i.",
      "label ordered:ii.",
      "label checked:",
      "label unchecked:",
      "label bullet:",
    ]);
  });

  it("letters and roman numerals continue past the single digits", async () => {
    const { letters, roman } = await import("../schema/orderedLabel");
    expect([letters(1), letters(26), letters(27), letters(52), letters(53)]).toEqual(["a", "z", "aa", "az", "ba"]);
    expect([roman(4), roman(7), roman(14), roman(49)]).toEqual(["iv", "vii", "xiv", "xlix"]);
  });

  it("an empty document marks its paragraph", async () => {
    open = await openNote("");
    expect(open.view.dom.querySelector("p")!.classList.contains("is-editor-empty")).toBe(true);
  });
});
