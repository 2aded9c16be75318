import { parserCtx, remarkCtx, schemaCtx } from "@milkdown/kit/core";
import { ParserState } from "@milkdown/kit/transformer";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { fixtureNames, openNote, readFixture, type OpenNote } from "../test/openNote";
import { lookupParser, treeParserCtx } from "./parserLookup";

let open: OpenNote;
beforeAll(async () => {
  open = await openNote("");
});
afterAll(() => open.destroy());

const extra = [
  "1. one\n2. two\n\n- [ ] task\n- [x] done\n\n* loose\n\n* list\n",
  "| a | b |\n| :- | -: |\n| 1 | 2 |\n\nline<br>break  \nhard\n\n<div>html</div>\n",
  "# H\n\n> quote *em* **strong** ~~del~~ `code` [l](u) ![i](s) [r][d]\n\n[d]: https://x\n\n$x^2$\n\n$$\ny\n$$\n\n```js\nc\n```\n\n---\n",
];

describe("lookup parser", () => {
  it("the editor reads with it", () => {
    expect(open.ctx.get(treeParserCtx)).not.toBeNull();
    expect(open.ctx.get(parserCtx)("*a*").toJSON()).toEqual(
      ParserState.create(open.ctx.get(schemaCtx), open.ctx.get(remarkCtx))("*a*").toJSON(),
    );
  });

  it.each([...fixtureNames().map((n) => [n, readFixture(n)]), ...extra.map((t, i) => [`extra ${i}`, t])])(
    "%s: reads the same document as Milkdown's reader",
    (_name, text) => {
      const schema = open.ctx.get(schemaCtx);
      const remark = open.ctx.get(remarkCtx);
      const ours = lookupParser(schema, remark).parse(text);
      const theirs = ParserState.create(schema, remark)(text);
      expect(ours.toJSON()).toEqual(theirs.toJSON());
      expect(ours.eq(theirs)).toBe(true);
    },
  );

  it("asks a matcher that reads more than the type, node by node, in Milkdown's order", () => {
    const schema = open.ctx.get(schemaCtx);
    const remark = open.ctx.get(remarkCtx);
    // Only a table cell's break is html reading its value; other html stays html.
    const text = "| a |\n| - |\n| x<br>y |\n\n<span>z</span>\n";
    expect(lookupParser(schema, remark).parse(text).toJSON()).toEqual(
      ParserState.create(schema, remark)(text).toJSON(),
    );
  });
});
