import { describe, expect, it } from "vitest";
import { swipeDecision, swipeOffset } from "./Banner";

describe("swiping a banner away", () => {
  it.each([
    [60, 1000, "snap"],
    [30, 50, "swipe"],
    [80, 2000, "swipe"],
  ] as const)("a drag of %s px in %s ms -> %s", (d, ms, out) => expect(swipeDecision(d, ms)).toBe(out));

  it("follows the pointer with resistance", () => {
    expect([swipeOffset(100), swipeOffset(180), swipeOffset(-100)]).toEqual([100, 150, -12]);
  });
});
