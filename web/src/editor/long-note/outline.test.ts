import { EditorState, Text } from "@codemirror/state";
import { expect, it } from "vitest";
import { computeOutline, outlineOfState } from "./outline";
import { pieceIndexField } from "./pieces";

it("lists headings outside fenced code, without closing marks", () => {
  const doc = Text.of(["# One", "text", "```", "# not a heading", "```", "  ## Two ##", "#nospace", "###### Six"]);
  expect(computeOutline(doc)).toEqual([
    { level: 1, text: "One", index: 0, line: 1 },
    { level: 2, text: "Two", index: 1, line: 6 },
    { level: 6, text: "Six", index: 2, line: 8 },
  ]);
});

it("finds the same headings piece by piece as over the whole note, across edits that open and close fences", () => {
  const blocks: string[] = [];
  for (let i = 0; i < 900; i++)
    blocks.push(
      i % 9 === 0
        ? `## Section ${i}`
        : i % 31 === 0
          ? "```\n# in code\n```"
          : `Paragraph ${i} with some words to fill the line up a little.`,
    );
  let state = EditorState.create({ doc: blocks.join("\n\n") + "\n", extensions: pieceIndexField });
  expect(state.field(pieceIndexField).starts.length).toBeGreaterThan(2);
  expect(outlineOfState(state)).toEqual(computeOutline(state.doc));
  const second = state.field(pieceIndexField).starts[1]!;
  const edits = [
    // A heading added in the first piece shifts every later line.
    { from: 0, insert: "# New\n\n" },
    // A fence opened in the first piece runs on into the next ones.
    { from: second - 1, insert: "\n```\n" },
    // Closed again further down.
    { from: state.field(pieceIndexField).starts[2]! + 3, insert: "\n\n```\n\n" },
    // A heading removed.
    { from: 0, to: 7 },
  ];
  for (const change of edits) {
    state = state.update({ changes: change }).state;
    expect(outlineOfState(state)).toEqual(computeOutline(state.doc));
  }
});
