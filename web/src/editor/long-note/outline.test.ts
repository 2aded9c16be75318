import { Text } from "@codemirror/state";
import { expect, it } from "vitest";
import { computeOutline } from "./outline";

it("lists headings outside fenced code, without closing marks", () => {
  const doc = Text.of(["# One", "text", "```", "# not a heading", "```", "  ## Two ##", "#nospace", "###### Six"]);
  expect(computeOutline(doc)).toEqual([
    { level: 1, text: "One", index: 0, line: 1 },
    { level: 2, text: "Two", index: 1, line: 6 },
    { level: 6, text: "Six", index: 2, line: 8 },
  ]);
});
