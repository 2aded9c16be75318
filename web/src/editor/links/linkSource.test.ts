import { describe, expect, test } from "vitest";
import { applyLinkEdit, linkDestination, linkInLine, removeLinkEdit, visibleText } from "./linkSource";

const apply = (doc: string, edit: { from: number; to: number; insert: string }) =>
  doc.slice(0, edit.from) + edit.insert + doc.slice(edit.to);

describe("links in Markdown source", () => {
  test.each([
    ["notes/plan.md", "notes/plan.md"],
    ["my notes/plan.md", "<my notes/plan.md>"],
    ["plan (v2).md", "<plan (v2).md>"],
    ["a<b>.md", "<a%3Cb%3E.md>"],
  ])("destination %j is written %j", (href, want) => expect(linkDestination(href)).toBe(want));

  test.each([
    ["**bold** and `code`", "bold and code"],
    ["[inner](x) \\*star\\*", "inner *star*"],
    ["[[Target|label]] [[Other]]", "label Other"],
  ])("%j reads as %j", (source, want) => expect(visibleText(source)).toBe(want));

  test("the link under an offset, angle-bracket destinations decoded", () => {
    const line = "see [one](a.md) and [**two**](<b c.md>) and ![img](p.png)";
    expect(linkInLine(line, 6)).toMatchObject({ from: 4, to: 15, href: "a.md" });
    const two = linkInLine(line, 24)!;
    expect(line.slice(two.textFrom, two.textTo)).toBe("**two**");
    expect(two.href).toBe("b c.md");
    expect(linkInLine(line, 50)).toBeNull();
  });

  test("changing only the destination of a bold link keeps its markers", () => {
    const doc = "a [**bold**](old.md) b";
    const link = linkInLine(doc, 5)!;
    const edit = applyLinkEdit(doc, link.textFrom, link.textTo, "new dir/x.md", "bold", link);
    expect(apply(doc, edit)).toBe("a [**bold**](<new dir/x.md>) b");
    expect(edit.anchor).toBe(2 + "[**bold**](<new dir/x.md>)".length);
    expect(apply(doc, applyLinkEdit(doc, link.textFrom, link.textTo, "old.md", "Plain", link))).toBe(
      "a [Plain](old.md) b",
    );
  });

  test("a new link keeps the range's formatting, or takes the given text, or the destination", () => {
    const doc = "x *it* y";
    expect(apply(doc, applyLinkEdit(doc, 2, 6, "https://a.b", "it", null))).toBe("x [*it*](https://a.b) y");
    expect(apply(doc, applyLinkEdit(doc, 2, 6, "https://a.b", "other", null))).toBe("x [other](https://a.b) y");
    expect(apply(doc, applyLinkEdit(doc, 2, 2, "https://a.b", "", null))).toBe("x [https://a.b](https://a.b)*it* y");
  });

  test("removing leaves the text selected", () => {
    const doc = "a [**t**](u) b";
    const edit = removeLinkEdit(doc, linkInLine(doc, 4)!);
    expect(apply(doc, edit)).toBe("a **t** b");
    expect([edit.anchor, edit.head]).toEqual([2, 7]);
  });
});
