import { describe, expect, it } from "vitest";
import { thumbGeometry } from "./scrollThumb";

describe("inspector scroll thumb", () => {
  it.each([
    // scrollHeight, clientHeight, scrollTop, headerBlock → shown as [top, length] or hidden
    [1000, 400, 0, 40, [40, 348 * 0.4]],
    [1000, 400, 600, 40, [40 + 348 - 348 * 0.4, 348 * 0.4]],
    [100000, 400, 0, 40, [40, 32]], // never shorter than 32 px
    [403, 400, 0, 40, null], // scrolls by under 4 px
    [404, 400, 0, 40, [40, (348 * 400) / 404]],
    [1000, 100, 0, 41, null], // track of 47 px
    [1000, 100, 0, 40, [40, 32]], // the smallest track shown
  ])("%i tall in %i, scrolled %i below a %i px header", (scrollHeight, clientHeight, scrollTop, headerBlock, want) => {
    const got = thumbGeometry({
      scrollHeight,
      clientHeight,
      scrollTop,
      headerBlock,
    });
    if (want === null) expect(got).toBeNull();
    else {
      expect(got!.top).toBeCloseTo(want[0]!);
      expect(got!.length).toBeCloseTo(want[1]!);
    }
  });

  it("a drag across the whole travel scrolls the whole range", () => {
    const g = thumbGeometry({
      scrollHeight: 1000,
      clientHeight: 400,
      scrollTop: 0,
      headerBlock: 40,
    })!;
    expect((348 - g.length) * g.ratio).toBeCloseTo(600);
  });
});
