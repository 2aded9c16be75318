import { describe, expect, test } from "vitest";
import { fixture } from "../testFixtures";
import { buildRecordIndex, deleteRecord, recordText } from "./recordIndex";
import { quickLevel, summarise } from "./summary";

describe("records", () => {
  const text = fixture("cut-off.jsonl");
  const index = buildRecordIndex(text);

  test("one record per non-blank line, with its line number", () => {
    expect(index.count).toBe(4);
    expect(Array.from(index.lines.subarray(0, 4))).toEqual([1, 3, 4, 5]);
    expect(recordText("a\r\n  \r\nb", buildRecordIndex("a\r\n  \r\nb"), 1)).toBe("b");
  });

  test("summaries read time, level and message; a cut-off line is broken", () => {
    const s = Array.from({ length: index.count }, (_, i) => summarise(recordText(text, index, i)));
    expect(s.map((x) => x.level)).toEqual(["info", "error", "warning", "none"]);
    expect(s[0]!.message).toBe("started");
    expect(s[1]!.time).toBe(s[0]!.time!.replace(/\d\d$/, (x) => String(Number(x) + 1).padStart(2, "0")));
    expect(s[2]!).toMatchObject({ time: "03:04:05", message: "user: ada · n: 2", fieldCount: 4 });
    expect(s[3]!.ok).toBe(false);
  });

  test("text forms of nested values", () => {
    expect(summarise('{"a": [1], "b": {"x": 1, "y": "z"}, "c": {"d": {}}, "e": null}').message).toBe(
      "a: [1 item] · b: {x: 1, y: z} · c: {…} · e: null",
    );
    expect(summarise("[1, 2]").message).toBe("[2 items]");
  });

  test("quick level scan", () => {
    expect(quickLevel('{"lvl": "WARN"}')).toBe("warning");
    expect(quickLevel('{"level": 50}')).toBe("error");
    expect(quickLevel('{"msg": "level"}')).toBe("none");
  });

  test("deleting a record takes its line break; the last takes the one before", () => {
    expect(deleteRecord("a\nb\nc\n", buildRecordIndex("a\nb\nc\n"), 1)).toBe("a\nc\n");
    expect(deleteRecord("a\r\nb", buildRecordIndex("a\r\nb"), 1)).toBe("a");
  });
});
