import { parserCtx } from "@milkdown/kit/core";
import { afterEach, expect, it } from "vitest";
import { openNote, type OpenNote } from "../test/openNote";
import { NoteTooComplex, TREE_DEPTH } from "./treeBounds";

let open: OpenNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

it("the rich editor's reader builds no document from a tree past its depth", async () => {
  open = await openNote("x");
  const parse = open.ctx.get(parserCtx);
  expect(parse("> ".repeat(40) + "fine\n").childCount).toBe(1);
  // Emphasis inside emphasis: no line starts a container, so a scan of line
  // starts does not see this depth.
  const deep = "*a _".repeat(TREE_DEPTH) + "x" + "_ a*".repeat(TREE_DEPTH) + "\n";
  expect(() => parse(deep)).toThrow(NoteTooComplex);
});
