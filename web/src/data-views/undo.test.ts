import { expect, test } from "vitest";
import { recordEdit, redoText, undoText } from "./undo";

test("undo and redo walk the recorded edits; an outside change drops them", () => {
  recordEdit("/a.csv", "a,b\n", "a,c\n");
  recordEdit("/a.csv", "a,c\n", "a,c\nd\n");
  expect(undoText("/a.csv", "a,c\nd\n")).toBe("a,c\n");
  expect(undoText("/a.csv", "a,c\n")).toBe("a,b\n");
  expect(undoText("/a.csv", "a,b\n")).toBeNull();
  expect(redoText("/a.csv", "a,b\n")).toBe("a,c\n");
  expect(undoText("/a.csv", "changed outside\n")).toBeNull();
  expect(redoText("/a.csv", "a,c\n")).toBeNull();
});
