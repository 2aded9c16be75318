// The notes the PDF bench and the PDF comparison export.

// About `pages` A4 pages: prose, a heading, a code block and a table per page.
export function benchNote(pages) {
  const out = [
    "---",
    "title: Bench",
    "tags: [pdf, bench]",
    "---",
    "# Bench note",
    "",
  ];
  for (let p = 1; p <= pages; p++) {
    out.push(`## Section ${p}`, "");
    for (let k = 0; k < 3; k++) {
      out.push(
        `Paragraph ${k} of section ${p}: the quick brown fox jumps over the lazy dog -> again, ` +
          "with **bold**, `code` and a [link](https://example.test) in a line that wraps across the text block.",
        "",
      );
    }
    out.push(
      "```js",
      `const section = ${p};`,
      "console.log(section * 2);",
      "```",
      "",
    );
    out.push("| Item | Count | Note |", "| --- | ---: | --- |");
    for (let r = 1; r <= 12; r++)
      out.push(`| Row ${p}.${r} | ${p * r} | well-known item |`);
    out.push("");
  }
  return out.join("\n");
}

function table(rows, columns = ["Item", "Count"]) {
  const lines = [
    `| ${columns.join(" | ")} |`,
    `| ${columns.map((_, i) => (i === 1 ? "---:" : "---")).join(" | ")} |`,
  ];
  for (let i = 1; i <= rows; i++) {
    const cells = [
      `Widget ${i}`,
      String(columns.length > 2 ? i * 3 : i),
      `row-${i % 7}`,
    ].slice(0, columns.length);
    lines.push(`| ${cells.join(" | ")} |`);
  }
  return lines;
}

// The notes of the PDF tests (the whole-program ones and the print page's),
// with a few more of the shapes a page break meets.
export function testNotes() {
  const sections = [];
  for (let n = 1; n <= 14; n++) {
    for (let k = 0; k < n; k++)
      sections.push(`Filler ${n}.${k} of the section before the table.`, "");
    sections.push(`## Stock ${n}`, "", "| Item | Count |", "| --- | ---: |");
    for (let r = 1; r <= 3; r++) sections.push(`| Row ${n}.${r} | ${r} |`);
    sections.push("");
  }
  const prose = Array.from(
    { length: 80 },
    (_, i) =>
      `Paragraph ${i} with enough words to fill a line or two of the page.`,
  );
  const rules = [
    "***",
    "",
    ...prose.slice(0, 5),
    "",
    "***",
    "",
    ...prose.slice(5).flatMap((p) => [p, ""]),
    "***",
  ];
  const long = Array.from(
    { length: 40 },
    (_, i) =>
      `Long paragraph ${i}: ` +
      "words that run on and on across the text block so that the paragraph takes several lines, ".repeat(
        3 + (i % 5),
      ),
  );
  const lists = Array.from(
    { length: 120 },
    (_, i) =>
      `${i % 3 ? "-" : "1."} item ${i} with a few words${i % 4 ? "" : " and a longer tail that wraps over the end of the line of the text block"}`,
  );
  const code = [
    "```ts",
    ...Array.from(
      { length: 140 },
      (_, i) => `const line${i} = ${i}; // a line of code number ${i}`,
    ),
    "```",
  ];
  return [
    {
      name: "inventory-90",
      markdown: [
        "# Inventory",
        "",
        "Every item we hold.",
        "",
        ...table(90, ["Item", "Count", "Shelf"]),
        "",
        "Done.",
      ].join("\n"),
      paper: "a4",
    },
    {
      name: "letter-60",
      markdown: [
        "# Inventory",
        "",
        "Every item we hold.",
        "",
        ...table(60, ["Item", "Count", "Shelf"]),
        "",
        "Done.",
      ].join("\n"),
      paper: "letter",
    },
    {
      name: "table-80",
      markdown: ["# Inventory", "", ...table(80), "", "Done."].join("\n"),
      paper: "a4",
    },
    { name: "stock-sections", markdown: sections.join("\n"), paper: "a4" },
    { name: "rules", markdown: rules.join("\n"), paper: "a4" },
    {
      name: "properties",
      markdown:
        "---\ntags: [a, b]\nstatus: draft\nempty:\n---\n# Title\n\nBody",
      paper: "letter",
    },
    {
      name: "second",
      markdown: [
        "# Second",
        "",
        "Opening words.",
        "",
        ...table(50),
        "",
        "```js",
        "const a = 1;",
        "```",
      ].join("\n"),
      paper: "a4",
    },
    {
      name: "long-paragraphs",
      markdown: ["# Long", "", ...long.flatMap((p) => [p, ""])].join("\n"),
      paper: "a4",
    },
    {
      name: "lists",
      markdown: [
        "# Lists",
        "",
        ...lists,
        "",
        "> a quote that follows the list",
        "",
        ...code,
      ].join("\n"),
      paper: "letter",
    },
  ];
}
