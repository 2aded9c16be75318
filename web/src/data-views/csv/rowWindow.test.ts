import { describe, expect, test } from "vitest";
import {
  contentOffset,
  drawnRows,
  fullHeight,
  MAX_SHOWN_HEIGHT,
  scrollFor,
  scrollToRow,
  shownHeight,
  type RowSpace,
} from "./rowWindow";

const small: RowSpace = { count: 10_000, rowHeight: 36, viewport: 600 };
const huge: RowSpace = { count: 1_200_000, rowHeight: 36, viewport: 600 };
const maxScroll = (s: RowSpace) => shownHeight(s) - s.viewport;

describe("row window", () => {
  test("heights: the full height below the cap, the cap above it", () => {
    expect(shownHeight(small)).toBe(360_000);
    expect(fullHeight(huge)).toBe(43_200_000);
    expect(shownHeight(huge)).toBe(MAX_SHOWN_HEIGHT);
  });

  test.each([
    ["below the cap, top", small, 0],
    ["below the cap, middle", small, 123_457],
    ["below the cap, end", small, maxScroll(small)],
  ])("%s: offsets round-trip exactly", (_, space, scrollTop) => {
    expect(contentOffset(scrollTop, space)).toBe(scrollTop);
    expect(scrollFor(scrollTop, space)).toBe(scrollTop);
    expect(drawnRows(scrollTop, space, 0).top(Math.floor(scrollTop / 36))).toBe(Math.floor(scrollTop / 36) * 36);
  });

  test.each([
    ["the first row at the top", 0, 0, 0],
    ["the last row at the bottom", maxScroll(huge), huge.count - 1, maxScroll(huge) + huge.viewport - 36],
    [
      "a middle row where the mapping puts it",
      maxScroll(huge) / 2,
      (huge.count * 36 - 600) / 2 / 36,
      maxScroll(huge) / 2,
    ],
  ])("past the cap: %s", (_, scrollTop, row, top) => {
    const drawn = drawnRows(scrollTop, huge, 12);
    expect(drawn.first).toBeLessThanOrEqual(row);
    expect(drawn.end).toBeGreaterThan(row);
    expect(drawn.end - drawn.first).toBeLessThanOrEqual(Math.ceil(600 / 36) + 1 + 24);
    expect(drawn.top(row)).toBeCloseTo(top, 3);
  });

  test("past the cap, offsets and scroll positions map both ways", () => {
    for (const offset of [0, 1_000_000, 21_600_000, fullHeight(huge) - 600])
      expect(contentOffset(scrollFor(offset, huge), huge)).toBeCloseTo(offset, 3);
    // Below the rows (the "New row" button) scrolling is one to one.
    expect(contentOffset(maxScroll(huge) + 40, huge)).toBeCloseTo(fullHeight(huge) - 600 + 40, 3);
  });

  test.each([
    ["in view: no scroll", small, 5, 0, "auto", null],
    ["below the view: its bottom at the view's bottom", small, 100, 0, "auto", 101 * 36 - 600],
    ["above the view: its top at the view's top", small, 3, 50_000, "auto", 108],
    ["the last row of a huge grid", huge, huge.count - 1, 0, "auto", maxScroll(huge)],
    ["the first row of a huge grid", huge, 0, maxScroll(huge), "auto", 0],
  ] as const)("scroll to a row, %s", (_, space, row, from, align, want) => {
    const to = scrollToRow(row, from, space, align);
    expect(to).toBe(want);
    if (to === null) return;
    const drawn = drawnRows(to, space, 0);
    expect(drawn.top(row)).toBeGreaterThanOrEqual(to - 1e-6);
    expect(drawn.top(row) + 36).toBeLessThanOrEqual(to + space.viewport + 1e-6);
  });
});
