import { describe, expect, it } from "vitest";
import { checkSvg, svgLabel } from "./svgCheck";

describe("SVG block check", () => {
  it("removes event handlers and outside references and says so", () => {
    const c = checkSvg(
      '<svg width="10" height="10" onload="alert(1)"><a href="https://x.test"><rect width="5" height="5"/></a><a href="#r"><circle r="1"/></a><script>alert(2)</script></svg>',
    );
    expect(c.status).toBe("ok");
    expect(c.markup).not.toMatch(/onload|script|https:/);
    expect(c.markup).toContain('href="#r"');
    expect(c.markup).toContain("xmlns=");
    expect(svgLabel(c)).toBe("SVG block (unsafe content removed)");
    expect(
      svgLabel(
        checkSvg('<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>'),
      ),
    ).toBe("SVG block");
  });

  it.each([
    ["", "empty"],
    ["<svg><rect></svg>", "malformed"],
    ["<div/>", "no-svg-root"],
  ])("%j is %s", (src, status) => {
    expect(checkSvg(src).status).toBe(status);
  });

  it.each([
    ['<svg viewBox="0 0 4000 1000"/>', 2000, 500],
    ['<svg width="100px" viewBox="0 0 50 25"/>', 100, 50],
    ['<svg height="30"/>', 30, 30],
    ["<svg/>", 320, 240],
    ['<svg width="2" height="4"/>', 8, 16],
  ])("%s is drawn at %i x %i", (src, w, h) => {
    expect(checkSvg(src)).toMatchObject({ width: w, height: h });
  });
});
