import { parserCtx } from "@milkdown/kit/core";
import type { Node } from "@milkdown/kit/prose/model";
import { afterEach, describe, expect, it } from "vitest";
import { serializeWhole } from "../markdown/serialize";
import { openNote, type OpenNote } from "../test/openNote";

let open: OpenNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

// Each text run of the first paragraph with the names of its marks.
function runs(doc: Node): string[] {
  const out: string[] = [];
  doc.firstChild!.forEach((n) => out.push(`${n.text}:${n.marks.map((m) => m.type.name).join("+")}`));
  return out;
}

describe("marks inside marks", () => {
  it.each([
    ["__foo, __bar__, baz__\n", ["foo, bar, baz:strong"]],
    ["*(*foo*)*\n", ["(foo):emphasis"]],
    ["*foo [*bar*](/url) baz*\n", ["foo :emphasis", "bar:emphasis+link", " baz:emphasis"]],
    ["****foo****\n", ["foo:strong"]],
  ])("%j reads with the outer mark over all of its text", async (text, want) => {
    open = await openNote(text);
    expect(runs(open.ctx.get(parserCtx)(text))).toEqual(want);
  });

  it.each(["[*foo* bar](/u)\n", "**[a](u) b**\n", "*a **b** c*\n", "[**a** b](u) c\n"])(
    "%j is written nested as it reads",
    async (text) => {
      open = await openNote(text);
      expect(serializeWhole(open.ctx, open.ctx.get(parserCtx)(text))).toBe(text);
    },
  );
});
