import { describe, expect, it } from "vitest";
import { mergeStable, otherFileEntries } from "./otherFiles";

describe("other files", () => {
  it("two notes.md show their distinguishing parents", () => {
    const entries = otherFileEntries(
      ["/home/u/work/notes.md", "/home/u/personal/notes.md", "/home/u/work/todo.md"],
      [],
      8,
    );
    expect(entries.map((e) => [e.parentLabel, e.hasDuplicateDisplayName, e.menuLabel])).toEqual([
      ["work", true, "notes.md — work"],
      ["personal", true, "notes.md — personal"],
      ["work", false, "todo.md — work"],
    ]);
    expect(entries[1]!.ariaLabel).toBe("Open notes.md from personal");
  });

  it("needs more than one folder when the nearest parents are equal", () => {
    const entries = otherFileEntries(["/a/x/docs/n.md", "/b/x/docs/n.md", "/n2.md"], [], 8);
    expect(entries.map((e) => e.parentLabel)).toEqual(["a/x/docs", "b/x/docs", "/"]);
  });

  it("leaves out files inside a workspace and caps the count", () => {
    expect(otherFileEntries(["/w/a.md", "/x/b.md", "/x/c.md"], ["/w"], 1).map((e) => e.path)).toEqual(["/x/b.md"]);
  });

  it("merges stably: new first in stored order, then the shown order", () => {
    const shown = ["/b", "/a"];
    expect(mergeStable(shown, ["/a", "/b"])).toBe(shown);
    expect(mergeStable(shown, ["/c", "/a", "/d", "/b"])).toEqual(["/c", "/d", "/b", "/a"]);
    expect(mergeStable(shown, ["/a"])).toEqual(["/a"]);
  });
});
