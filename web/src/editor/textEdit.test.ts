import { afterAll, beforeAll, describe, expect, test } from "vitest";
import type { Transaction } from "@milkdown/kit/prose/state";
import { richEditor, type TestEditor } from "./interactions/test/richEditor";
import { editWithin, textEditOf, typedOutside } from "./textEdit";

let ed: TestEditor;
beforeAll(async () => {
  ed = await richEditor("Alpha beta\n\nGamma\n\n- item\n\n```\ncode\n```\n");
});
afterAll(() => ed.destroy());

// Position just after the first occurrence of `text`.
function after(text: string): number {
  let at = -1;
  ed.view.state.doc.descendants((n, pos) => {
    if (at < 0 && n.isText && n.text!.includes(text)) at = pos + n.text!.indexOf(text) + text.length;
    return at < 0;
  });
  return at;
}

describe("a transaction's text edit", () => {
  const cases: [string, () => Transaction, { span?: [number, number]; textOnly?: boolean } | null][] = [
    ["typing in a line", () => ed.view.state.tr.insertText("x", after("Alpha")), { span: [6, 7], textOnly: true }],
    ["deleting within a line", () => ed.view.state.tr.delete(after("Al"), after("Alpha")), { span: [3, 3] }],
    [
      "two keys in one line",
      () => ed.view.state.tr.insertText("x", after("Alpha")).insertText("y", after("Alpha beta") + 1),
      { span: [6, 13] },
    ],
    [
      "an inline node put in",
      () => ed.view.state.tr.insert(after("Alpha"), ed.view.state.schema.nodes.hardbreak!.create()),
      { textOnly: false },
    ],
    ["splitting the line", () => ed.view.state.tr.split(after("Alpha")), null],
    ["deleting across two blocks", () => ed.view.state.tr.delete(after("Alpha"), after("Gam")), null],
    [
      "typing in two blocks",
      () => ed.view.state.tr.insertText("x", after("Alpha")).insertText("y", after("Gamma") + 1),
      null,
    ],
    ["a mark", () => ed.view.state.tr.addMark(1, 4, ed.view.state.schema.marks.strong!.create()), null],
    ["moving the caret", () => ed.view.state.tr.setSelection(ed.view.state.selection), null],
  ];
  test.each(cases)("%s", (_name, make, want) => {
    const edit = textEditOf(make());
    if (!want) return expect(edit).toBeNull();
    expect(edit).not.toBeNull();
    if (want.span) expect([edit!.from, edit!.to]).toEqual(want.span);
    if (want.textOnly !== undefined) expect(edit!.textOnly).toBe(want.textOnly);
    expect(edit!.$from.parent.isTextblock).toBe(true);
  });

  test("knows the blocks it sits in, answers the same transaction once, and speaks for several", () => {
    const inList = ed.view.state.tr.insertText("x", after("item"));
    const inCode = ed.view.state.tr.insertText("x", after("code"));
    const plain = ed.view.state.tr.insertText("x", after("Gamma"));
    expect(editWithin(textEditOf(inList)!, ["bullet_list"])).toBe(true);
    expect(editWithin(textEditOf(inCode)!, ["code_block"])).toBe(true);
    expect(editWithin(textEditOf(plain)!, ["bullet_list", "code_block"])).toBe(false);
    expect(textEditOf(plain)).toBe(textEditOf(plain));
    const caret = ed.view.state.tr.setSelection(ed.view.state.selection);
    expect(typedOutside([plain, caret], ["bullet_list"])).toBe(true);
    expect(typedOutside([plain, inList], ["bullet_list"])).toBe(false);
    expect(typedOutside([ed.view.state.tr.split(after("Gamma"))], [])).toBe(false);
  });
});
