import katex from "katex";
import { afterEach, describe, expect, it, vi } from "vitest";
import { renderMarkdownHtml } from "./renderMarkdownHtml";

const dom = (md: string) => {
  const div = document.createElement("div");
  div.innerHTML = renderMarkdownHtml(md);
  return div;
};

afterEach(() => vi.restoreAllMocks());

describe("renderMarkdownHtml", () => {
  it("a two-line paragraph is one p with a hard break", () => {
    expect(renderMarkdownHtml("one\ntwo")).toBe('<p>one<br data-type="hardbreak" data-is-inline="true">two</p>');
  });

  it("a labelled wikilink gives three syntax spans and the link span", () => {
    const d = dom("See [[Project Plan|the plan]] now");
    expect([...d.querySelectorAll(".lirn-wikilink__syntax")].map((s) => s.textContent)).toEqual([
      "[[",
      "Project Plan|",
      "]]",
    ]);
    const link = d.querySelector(".lirn-wikilink")!;
    expect(link.textContent).toBe("the plan");
    expect(link.getAttribute("data-wikilink-target")).toBe("Project Plan");
    expect(link.getAttribute("data-wikilink-label")).toBe("the plan");
  });

  it("an image is a placeholder, never an img", () => {
    const d = dom("![A cat](cat.png) and ![](x.png)");
    expect(d.querySelector("img")).toBeNull();
    const msgs = [...d.querySelectorAll(".lirn-image__placeholder-message")].map((m) => m.textContent);
    expect(msgs).toEqual(["Image not shown in the preview: A cat", "Image not shown in the preview"]);
    expect(d.querySelector(".lirn-image__placeholder")!.getAttribute("aria-label")).toBe("A cat");
  });

  it("an ordered list from 3 carries start and labels 3. and 4.; tasks and bullets get their labels", () => {
    const d = dom("3. a\n4. b\n\n- [x] done\n- [ ] todo\n\n* plain");
    const ol = d.querySelector("ol")!;
    expect(ol.getAttribute("start")).toBe("3");
    expect([...ol.querySelectorAll(".label.ordered")].map((l) => l.textContent)).toEqual(["3.", "4."]);
    expect(
      ol.querySelector(".milkdown-list-item-block > li.list-item > .label-wrapper + .children > p")!.textContent,
    ).toBe("a");
    expect([...d.querySelectorAll("ul .label")].map((l) => l.className)).toEqual([
      "label checked",
      "label unchecked",
      "label bullet",
    ]);
  });

  it("<br> as an HTML block is an empty p; other HTML is shown as text", () => {
    expect(renderMarkdownHtml("<br>")).toBe("<p></p>");
    const d = dom('<div onclick="x()">hi</div>\n\ntext <b>bold</b>');
    expect(d.querySelector("div[onclick], b")).toBeNull();
    expect(d.querySelector('p > span[data-type="html"]')!.textContent).toBe('<div onclick="x()">hi</div>');
  });

  it("escapes <, & and quotes in text and attributes", () => {
    const html = renderMarkdownHtml('a < b & "c" [[x"y]]');
    expect(html).toContain('a &lt; b &amp; "c"');
    expect(html).toContain('data-wikilink-target="x&quot;y"');
  });

  it("keeps only safe link destinations", () => {
    const d = dom(
      "[a](https://x.test) [b](javascript:alert(1)) [c](other.md) [d](#top) [e](mailto:a@b.c) [f](JaVa\tscript:x) [g]\n\n[g]: data:text/html,hi",
    );
    expect([...d.querySelectorAll("a")].map((a) => a.getAttribute("href"))).toEqual([
      "https://x.test",
      "other.md",
      "#top",
      "mailto:a@b.c",
    ]);
    expect(d.textContent).toContain("b");
    expect(d.textContent).toContain("g");
  });

  it("reference links use the first definition", () => {
    const d = dom("[x][Ref]\n\n[ref]: https://one.test\n[REF]: https://two.test");
    expect(d.querySelector("a")!.getAttribute("href")).toBe("https://one.test");
  });

  it("math through KaTeX, prices stay text", () => {
    const d = dom("Inline $x^2$ and $5 and $6.\n\n$$\n\\frac{a}{b}\n$$");
    expect(d.querySelectorAll("span.lirn-math .katex")).toHaveLength(1);
    expect(d.querySelector("div.lirn-math.lirn-math--block .katex-display")).not.toBeNull();
    expect(d.textContent).toContain("$5 and $6.");
  });

  it("tables in their frame with header row, alignment and cell paragraphs", () => {
    const d = dom("| a | b |\n|:-|-:|\n| 1 | 2 |");
    const rows = d.querySelectorAll(".tableFrame > .tableWrapper > table tr");
    expect(rows[0]!.getAttribute("data-is-header")).toBe("true");
    expect(rows[0]!.querySelector("th")!.getAttribute("style")).toBe("text-align: left;");
    expect(rows[1]!.querySelectorAll("td > p")[1]!.textContent).toBe("2");
    expect(rows[1]!.querySelectorAll("td")[1]!.getAttribute("style")).toBe("text-align: right;");
  });

  it("footnotes", () => {
    const d = dom("Text[^n].\n\n[^n]: The note.");
    expect(d.querySelector('sup[data-type="footnote_reference"]')!.textContent).toBe("n");
    const dl = d.querySelector('dl[data-type="footnote_definition"]')!;
    expect(dl.getAttribute("data-label")).toBe("n");
    expect(dl.querySelector("dd p")!.textContent).toBe("The note.");
  });

  it("code blocks: highlighting, labels, the label room and wide characters", () => {
    const d = dom("```ts\nconst a = 1;\n// 漢字\n```\n\n```tsx\nlet x\n```\n\n```\nplain\n```");
    const [ts, tsx, plain] = [...d.querySelectorAll("pre.code-block")];
    expect(ts!.getAttribute("data-language")).toBe("ts");
    expect(ts!.getAttribute("data-language-label")).toBe("TypeScript");
    expect(ts!.querySelector(".token.keyword")!.textContent).toBe("const");
    expect(ts!.querySelector(".code-wide")!.textContent).toBe("漢字");
    // The room sits at the end of the first line.
    const room = ts!.querySelector(".code-label-room")!;
    expect(room.getAttribute("data-language-label")).toBe("TypeScript");
    expect(ts!.textContent).toBe("const a = 1;\n// 漢字");
    const before = document.createRange();
    before.setStartBefore(ts!.querySelector("code")!.firstChild!);
    before.setEndBefore(room);
    expect(before.toString()).toBe("const a = 1;");
    expect(tsx!.getAttribute("data-language-label")).toBe("TSX");
    expect(tsx!.querySelector(".token")).toBeNull();
    expect(tsx!.lastElementChild!.lastElementChild!.className).toBe("code-label-room");
    expect(plain!.hasAttribute("data-language")).toBe(false);
    expect(plain!.querySelector(".code-label-room")).toBeNull();
  });

  it("mermaid becomes a fitted SVG; a broken one and an SVG block fall back or become an image", () => {
    const d = dom(
      '```mermaid\ngraph LR\n  A --> B\n```\n\n```mermaid\nnot a diagram\n```\n\n```svg\n<svg onload="x()"><rect/></svg>\n```',
    );
    const svg = d.querySelector(".lirn-mermaid > svg.lirn-mermaid__svg")!;
    expect(svg).not.toBeNull();
    expect(svg.textContent).toContain("A");
    expect(d.querySelector('pre.code-block[data-language="mermaid"]')!.textContent).toContain("not a diagram");
    const img = d.querySelector(".lirn-svg > img.lirn-svg__img")!;
    expect(img.getAttribute("src")!.startsWith("data:image/svg+xml,")).toBe(true);
    expect(img.getAttribute("alt")).toBe("");
  });

  it("a block that throws becomes a code block of its source, the rest unaffected", () => {
    vi.spyOn(katex, "renderToString").mockImplementation(() => {
      throw new Error("boom");
    });
    const d = dom("Before.\n\n$$\nx\n$$\n\nAfter.");
    expect([...d.children].map((c) => c.tagName)).toEqual(["P", "PRE", "P"]);
    expect(d.querySelector("pre")!.textContent).toBe("$$\nx\n$$");
  });
});
