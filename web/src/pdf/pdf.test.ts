import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fakeHost";
import { useBannerStore } from "../stores/banner";
import { exportNoteToPdf, paperForLanguage, pdfNameFor } from "./exportNoteToPdf";
import { propertyText, readProperties, splitFrontMatter } from "./frontMatter";
import { cleanPrintContent, insertProperties, wrapArrows } from "./printDocument";
import { jobIdFromSearch } from "./printJobId";
import { renderPrintHtml } from "./renderPrintHtml";

describe("paper and names", () => {
  it("picks letter for the regions that use it", () => {
    const cases: [string | undefined, string][] = [
      ["en-US", "letter"],
      ["en-CA", "letter"],
      ["fr-CA", "letter"],
      ["es_MX", "letter"],
      ["en-PH", "letter"],
      ["en-GB", "a4"],
      ["de", "a4"],
      ["de-DE", "a4"],
      [undefined, "letter"],
      ["", "letter"],
    ];
    for (const [tag, paper] of cases) expect(paperForLanguage(tag), String(tag)).toBe(paper);
  });

  it("names the PDF after the note", () => {
    expect(pdfNameFor("/w/Plan.md")).toBe("Plan.pdf");
    expect(pdfNameFor("/w/archive.tar.md")).toBe("archive.tar.pdf");
    expect(pdfNameFor("/w/.md")).toBe(".md.pdf");
    expect(jobIdFromSearch("?job=0000000000000001")).toBe("0000000000000001");
  });
});

describe("Markdown for print", () => {
  it("renders blocks and inlines", () => {
    const html = renderPrintHtml(
      '# T\n\nSome **bold** and `a <b>` [link](https://x.test "t").\n\n- one\n- [x] two\n\n```ts\nlet a = 1 < 2;\n```\n\n| A | B |\n|---|--:|\n| 1 | 2 |\n\n> quote\n\n---\n\n![pic](img/p.png)',
      { resolveImage: (src) => `asset://localhost/w/${src}` },
    );
    const doc = document.createElement("div");
    doc.innerHTML = html;
    expect(doc.querySelector("h1")?.textContent).toBe("T");
    expect(doc.querySelector("strong")?.textContent).toBe("bold");
    expect(doc.querySelector("p code")?.textContent).toBe("a <b>");
    expect(doc.querySelector("a")?.getAttribute("href")).toBe("https://x.test");
    expect(doc.querySelectorAll("ul li.list-item")).toHaveLength(2);
    expect(doc.querySelector("li .label.checked")).not.toBeNull();
    expect(doc.querySelector("pre")?.getAttribute("data-language")).toBe("ts");
    expect(doc.querySelector("pre code")?.textContent).toBe("let a = 1 < 2;");
    expect(doc.querySelectorAll("tr[data-is-header] th")).toHaveLength(2);
    expect(doc.querySelector("td:last-child")?.getAttribute("style")).toBe("text-align: right;");
    expect(doc.querySelector("blockquote p")?.textContent).toBe("quote");
    expect(doc.querySelector("hr")).not.toBeNull();
    expect(doc.querySelector("img")?.getAttribute("src")).toBe("asset://localhost/w/img/p.png");
  });

  it("draws math and diagrams", () => {
    const doc = document.createElement("div");
    doc.innerHTML = renderPrintHtml(
      "Euler $e^{i\\pi}+1=0$.\n\n$$\n\\int_0^1 x\\,dx\n$$\n\n```mermaid\ngraph TD\n  Start --> Finish\n```",
    );
    expect(doc.querySelector(".lirn-math .katex")).not.toBeNull();
    expect(doc.querySelector(".lirn-math--block .katex-display")).not.toBeNull();
    expect(doc.querySelector(".lirn-mermaid svg")?.textContent).toContain("Finish");
  });

  it("leaves nothing that runs", () => {
    const html = renderPrintHtml(
      '<script>alert(1)</script>\n\n<img src=x onerror="alert(1)">\n\n[x](javascript:alert(1)) <a href="javascript:alert(2)">y</a>\n\n<iframe src="https://x.test"></iframe>',
    );
    const doc = document.createElement("div");
    doc.innerHTML = html;
    expect(doc.querySelector("script, iframe, img, a")).toBeNull();
    const attributes = [...doc.querySelectorAll("*")].flatMap((e) =>
      [...e.attributes].map((a) => `${a.name}=${a.value}`),
    );
    expect(attributes.filter((a) => /^on|javascript:/i.test(a))).toEqual([]);
    // Raw HTML shows as its text.
    expect(doc.textContent).toContain("<script>alert(1)</script>");
  });
});

describe("print document", () => {
  it("shapes tables, lead paragraphs and arrows", () => {
    const root = document.createElement("div");
    root.innerHTML =
      "<table><tr><th>a</th><th>b</th><th>c</th><th>d</th><th>e</th><th>f</th></tr><tr><td><p>x-ray well-known</p></td><td>2</td><td></td><td></td><td></td><td></td></tr></table>" +
      '<p><strong>Lead</strong></p><p>a -> b <- c <-> d</p><pre><code>x -> y</code></pre><button>x</button><p contenteditable="true">e</p>';
    cleanPrintContent(root);
    wrapArrows(root);
    const table = root.querySelector("table")!;
    expect(table.tHead?.rows).toHaveLength(1);
    expect(table.tBodies[0]?.rows).toHaveLength(1);
    expect(table.classList.contains("print-table--dense")).toBe(true);
    expect(table.querySelector("td p")).toBeNull();
    expect(Array.from(root.querySelectorAll(".print-nobreak"), (e) => e.textContent)).toEqual(["x-ray", "well-known"]);
    expect(root.querySelector("p.print-lead")).not.toBeNull();
    expect(Array.from(root.querySelectorAll(".print-arrow"), (e) => e.textContent)).toEqual(["->", "<-", "<->"]);
    expect(root.querySelector("pre .print-arrow")).toBeNull();
    expect(root.querySelector("button, [contenteditable]")).toBeNull();
  });

  it("reads the front matter into the properties line", () => {
    const { frontMatter, body } = splitFrontMatter(
      "---\ntitle: Plan\ntags:\n  - a\n  - b\nempty:\nnone: null\nmeta:\n  k: v\n---\n# Plan\nText",
    );
    expect(body).toBe("# Plan\nText");
    const props = readProperties(frontMatter!)!;
    expect(Object.entries(props).map(([k, v]) => [k, propertyText(v)])).toEqual([
      ["title", "Plan"],
      ["tags", "a, b"],
      ["empty", null],
      ["none", null],
      ["meta", '{"k":"v"}'],
    ]);
    expect(splitFrontMatter("# No front matter").frontMatter).toBeNull();

    const withHeading = document.createElement("div");
    withHeading.innerHTML = "<h1>Plan</h1><p>x</p>";
    insertProperties(withHeading, frontMatter);
    expect(withHeading.children[1]?.className).toBe("print-properties");
    const without = document.createElement("div");
    without.innerHTML = "<h2>Plan</h2>";
    insertProperties(without, frontMatter);
    expect(without.children[0]?.className).toBe("print-properties");
    const plain = document.createElement("div");
    plain.innerHTML = "<p>x</p>";
    insertProperties(plain, null);
    expect(plain.innerHTML).toBe("<p>x</p>");
  });
});

describe("export flow", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
    localStorage.clear();
    useBannerStore.setState({ banner: null });
    host.handle("plugin:path|resolve_directory", () => "/home/me/Downloads");
  });
  afterEach(() => host.remove());
  const note = { filePath: "/w/Plan.md", workspacePath: "/w", markdown: "# Plan" };

  it("ends silently when the save panel is cancelled", async () => {
    host.handle("choose_pdf_destination", () => null);
    await exportNoteToPdf(note);
    expect(host.callsOf("choose_pdf_destination")).toEqual([{ folder: "/home/me/Downloads", name: "Plan.pdf" }]);
    expect(host.callsOf("export_pdf")).toHaveLength(0);
    expect(useBannerStore.getState().banner).toBeNull();
  });

  it("exports to the chosen file and remembers its folder", async () => {
    host.handle("choose_pdf_destination", () => "/home/me/Exports/Plan.pdf");
    host.handle("export_pdf", () => ({ path: "/home/me/Exports/Plan.pdf", pages: 3 }));
    await exportNoteToPdf(note);
    const request = host.callsOf("export_pdf")[0]!.request as Record<string, unknown>;
    expect(request).toMatchObject({
      markdown: "# Plan",
      filePath: "/w/Plan.md",
      workspacePath: "/w",
      destination: "/home/me/Exports/Plan.pdf",
    });
    expect(["a4", "letter"]).toContain(request.paper);
    const banner = useBannerStore.getState().banner!;
    expect([banner.primary, banner.secondary]).toEqual(["PDF exported", "Plan.pdf is in Exports."]);
    banner.onActivate!();
    expect(host.callsOf("reveal_in_finder")).toEqual([{ path: "/home/me/Exports/Plan.pdf" }]);
    expect(localStorage.getItem("lirn-pdf-export-folder")).toBe("/home/me/Exports");
  });

  it("offers another folder for an unwritable one, and a retry for anything else", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    host.handle("choose_pdf_destination", () => "/ro/Plan.pdf");
    host.handle("export_pdf", () => Promise.reject({ kind: "folder", message: "Couldn't save to ro." }));
    await exportNoteToPdf(note);
    let banner = useBannerStore.getState().banner!;
    expect([banner.primary, banner.tone, banner.actions?.[0]?.label]).toEqual([
      "Couldn't save to ro.",
      "error",
      "Choose folder…",
    ]);
    expect(errors).toHaveBeenCalledWith("[lirn] PDF export failed:", "Couldn't save to ro.");

    host.handle("choose_pdf_destination", () => null);
    banner.actions![0]!.run();
    await vi.waitFor(() => expect(host.callsOf("choose_pdf_destination")).toHaveLength(2));
    expect(host.callsOf("choose_pdf_destination")[1]).toEqual({ folder: "/ro", name: "Plan.pdf" });

    host.handle("choose_pdf_destination", () => "/w/Plan.pdf");
    // The kind decides, never the text: a message that merely reads like a
    // folder problem is another failure.
    for (const failure of [
      "The note took too long to lay out.",
      "folder: looks like one",
      { kind: "other", message: "x" },
    ]) {
      host.handle("export_pdf", () => Promise.reject(failure));
      await exportNoteToPdf(note);
      banner = useBannerStore.getState().banner!;
      expect([banner.primary, banner.actions?.[0]?.label]).toEqual(["Couldn't export the PDF.", "Try again"]);
    }
    errors.mockRestore();
  });
});
