import { describe, expect, it } from "vitest";
import { tableMatches } from "./findPaint";

function table(html: string): HTMLElement {
  const el = document.createElement("div");
  el.innerHTML = `<table><tbody><tr>${html}</tr></tbody></table>`;
  return el;
}

describe("find hits painted over a drawn table", () => {
  it.each([
    ["every occurrence in each cell", "<td>plum plum</td><td>a Plum</td>", "plum", false, ["plum", "plum", "Plum"]],
    ["case-sensitive", "<td>plum Plum</td>", "Plum", true, ["Plum"]],
    ["across formatting inside a cell", "<td>p<strong>lu</strong>m</td>", "plum", false, ["plum"]],
    ["never across cells", "<td>pl</td><td>um</td>", "plum", false, []],
    ["a line break counts as a line end", "<td>plum<br>plum</td>", "plum\nplum", false, ["plumplum"]],
    ["math is skipped", '<td><span class="katex">plum</span> plum</td>', "plum", false, ["plum"]],
  ])("%s", (_n, cells, text, caseSensitive, expected) => {
    const ranges = tableMatches(table(cells), { text, caseSensitive });
    // A range's text leaves out the line break it spans.
    expect(ranges.map((r) => r.toString())).toEqual(expected);
  });
});
