import { describe, expect, it } from "vitest";
import { firstBlockReaching, scrollProgress } from "./scrollProgress";

const view = { clientHeight: 100, scrollHeight: 1100 };

describe("scroll progress", () => {
  it.each([
    { name: "top", input: { ...view, scrollTop: 2 }, progress: 0 },
    { name: "bottom within 2 px", input: { ...view, scrollTop: 998 }, progress: 100 },
    { name: "halfway", input: { ...view, scrollTop: 500 }, progress: 50 },
    { name: "barely scrolled shows at least 1.5", input: { ...view, scrollTop: 9 }, progress: 1.5 },
    { name: "half loaded scales", input: { ...view, scrollTop: 500, hydratedFraction: "0.5" }, progress: 25 },
    {
      name: "half loaded shows the stored percent",
      input: { ...view, scrollTop: 500, hydratedFraction: "0.5", storedPercent: 70 },
      progress: 70,
    },
    {
      name: "invalid fraction counts as loaded",
      input: { ...view, scrollTop: 500, hydratedFraction: "x", storedPercent: 70 },
      progress: 50,
    },
  ])("$name", ({ input, progress }) => {
    expect(scrollProgress(input).progress).toBeCloseTo(progress);
  });

  it("long notes count blocks, with the visible part of the last one", () => {
    const blocks = [0, 1, 2, 3].map((i) => ({ top: i * 300, bottom: i * 300 + 300 }));
    // viewport bottom at 450: block 1 reached, half of it visible
    expect(scrollProgress({ scrollTop: 350, clientHeight: 100, scrollHeight: 1200, blocks }).progress).toBeCloseTo(
      37.5,
    );
    expect(firstBlockReaching(blocks, 0)).toBe(0);
    expect(firstBlockReaching(blocks, 1199)).toBe(3);
  });
});
