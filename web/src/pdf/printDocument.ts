// Turns rendered note content into the print document: editor artefacts
// out, tables in a printable shape, arrows and hyphenated words kept
// together, the properties line and the running footer elements.
import { propertyText, readProperties } from "./frontMatter";
import { readStageGeometry, type StageGeometry } from "./pageFill";

const ARROWS = /<---|<->|<--|<-|--->|-->|->/g;
const NO_ARROWS = "code, pre, .lirn-math, .lirn-mermaid, [data-type='html'], svg, style, script";
const NOBREAK = /\S*[\p{L}\p{N}]-[\p{L}\p{N}]\S*/gu;

// The text nodes under `root` that hold `needle` (which every match needs)
// and lie outside `skip`. No filter callback: the walk stays native, and
// most texts are passed over by the cheap test.
function textNodesWith(root: Node, needle: string, skip: string): Text[] {
  const found: Text[] = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode() as Text | null; n; n = walker.nextNode() as Text | null)
    if (n.data.includes(needle) && !n.parentElement?.closest(skip)) found.push(n);
  return found;
}

// Wraps every match of `pattern` in the text node in a span of `className`.
function wrapMatches(node: Text, pattern: RegExp, className: string, accept: (m: string) => boolean = () => true) {
  const text = node.data;
  pattern.lastIndex = 0;
  const parts: (string | HTMLElement)[] = [];
  let last = 0;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (!accept(m[0])) continue;
    if (m.index > last) parts.push(text.slice(last, m.index));
    const span = document.createElement("span");
    span.className = className;
    span.textContent = m[0];
    parts.push(span);
    last = m.index + m[0].length;
  }
  if (!parts.length) return;
  if (last < text.length) parts.push(text.slice(last));
  node.replaceWith(...parts);
}

function cleanTable(table: HTMLTableElement) {
  const directRows = () => Array.from(table.children).filter((c): c is HTMLTableRowElement => c.tagName === "TR");
  let body = table.tBodies[0] ?? null;
  if (!table.tHead) {
    const first = directRows()[0] ?? body?.rows[0];
    if (first && first.cells.length && Array.from(first.cells).every((c) => c.tagName === "TH")) {
      const head = document.createElement("thead");
      head.appendChild(first);
      table.insertBefore(head, table.firstChild);
    }
  }
  const loose = directRows();
  if (loose.length) {
    if (!body) {
      body = document.createElement("tbody");
      table.appendChild(body);
    }
    for (const row of loose) body.appendChild(row);
  }
  const widest = Math.max(0, ...Array.from(table.rows).map((r) => r.cells.length));
  if (widest > 5) table.classList.add("print-table--dense");
  for (const cell of Array.from(table.querySelectorAll("td, th"))) {
    // A cell's one paragraph (the editors' cell markup) prints as the cell's text.
    const only = cell.children.length === 1 ? cell.firstElementChild : null;
    if (only?.tagName === "P" && Array.from(cell.childNodes).every((n) => n === only || !n.textContent?.trim()))
      only.replaceWith(...Array.from(only.childNodes));
    if (!cell.textContent?.includes("-")) continue;
    for (const node of textNodesWith(cell, "-", "code"))
      wrapMatches(node, NOBREAK, "print-nobreak", (w) => w.length <= 32);
  }
}

export function cleanPrintContent(root: HTMLElement): void {
  // Code language labels become data-language on their code block.
  for (const label of Array.from(root.querySelectorAll<HTMLElement>("[data-code-language-label]"))) {
    const language = label.textContent?.trim() ?? "";
    const next = label.nextElementSibling;
    if (next && language && language !== "Plain text") next.setAttribute("data-language", language);
    label.remove();
  }
  root
    .querySelectorAll(
      "img.ProseMirror-separator, br.ProseMirror-trailingBreak, .ProseMirror-gapcursor, .table-fade, .diagram-loading, .embedded-source-editor, button",
    )
    .forEach((e) => e.remove());
  root.querySelectorAll("[contenteditable]").forEach((e) => e.removeAttribute("contenteditable"));
  root.querySelectorAll("table").forEach((t) => cleanTable(t));
  for (const link of Array.from(root.querySelectorAll("a"))) {
    const onlyFigures =
      link.querySelector("img, svg") &&
      Array.from(link.childNodes).every((n) =>
        n.nodeType === 1 ? (n as Element).matches("img, svg, picture") : !n.textContent?.trim(),
      );
    if (onlyFigures) link.classList.add("print-figure-link");
  }
  for (const p of Array.from(root.querySelectorAll("p"))) {
    const children = Array.from(p.childNodes).filter((n) => n.nodeType !== 3 || n.textContent?.trim());
    if (children.length === 1 && (children[0] as Element).tagName === "STRONG") p.classList.add("print-lead");
  }
}

export function wrapArrows(root: HTMLElement): void {
  for (const node of textNodesWith(root, "-", NO_ARROWS)) wrapMatches(node, ARROWS, "print-arrow");
}

// The properties line from the front matter, under a leading level-1
// heading or else at the top. Nothing for front matter that is no mapping.
export function insertProperties(root: HTMLElement, frontMatter: string | null): void {
  if (!frontMatter) return;
  const properties = readProperties(frontMatter);
  if (!properties) return;
  const list = document.createElement("dl");
  list.className = "print-properties";
  for (const [key, value] of Object.entries(properties)) {
    const text = propertyText(value);
    if (text === null) continue;
    const term = document.createElement("dt");
    term.textContent = key;
    const description = document.createElement("dd");
    description.textContent = text;
    list.append(term, description);
  }
  if (!list.children.length) return;
  const first = root.firstElementChild;
  if (first && first.tagName === "H1") first.after(list);
  else root.prepend(list);
}

const WORDMARK_PATH =
  "M1 1h2.2v9.6H1zM5 4h2.2v6.6H5zM5 1h2.2v2H5zM9 4h2v1.1c.5-.8 1.3-1.3 2.4-1.3v2.1c-1.3 0-2.2.6-2.2 2v2.7H9zM15 4h2v1c.5-.7 1.3-1.2 2.3-1.2 1.7 0 2.7 1.1 2.7 3v3.8h-2.2V7.2c0-1-.5-1.6-1.4-1.6-.9 0-1.5.7-1.5 1.7v3.3H15z";

// The running footer's pieces: the file name and the mark.
export function footerElements(fileName: string): HTMLElement[] {
  const file = document.createElement("div");
  file.className = "print-file";
  file.textContent = fileName;
  const mark = document.createElement("div");
  mark.className = "print-mark";
  const pill = document.createElement("span");
  pill.className = "print-mark__lirn";
  const svgNs = "http://www.w3.org/2000/svg";
  const svg = document.createElementNS(svgNs, "svg");
  svg.setAttribute("viewBox", "0 0 23 11.6");
  svg.setAttribute("role", "img");
  svg.setAttribute("aria-label", "lirn");
  svg.setAttribute("class", "print-mark__wordmark");
  const path = document.createElementNS(svgNs, "path");
  path.setAttribute("d", WORDMARK_PATH);
  path.setAttribute("fill", "currentColor");
  svg.appendChild(path);
  mark.append(pill, svg);
  return [file, mark];
}

// After the content is on the stage: fixed table columns in the shares of
// their first row, wide tables zoomed to the text block, short code blocks
// and tables kept on one page. Every read of a pass comes before its
// writes, so the engine lays the stage out once per pass, not once per
// table; a table inside another is measured after its outer one is fixed,
// as it is drawn. The last pass's reads also give where the blocks stand,
// for the paginator's estimates.
export function measureAndAdjust(root: HTMLElement, blockWidth: number, blockHeight: number): StageGeometry {
  const byDepth: HTMLTableElement[][] = [];
  for (const table of Array.from(root.querySelectorAll("table"))) {
    let depth = 0;
    for (let t = table.parentElement?.closest("table"); t && root.contains(t); t = t.parentElement?.closest("table"))
      depth++;
    (byDepth[depth] ??= []).push(table);
  }
  for (const tables of byDepth) {
    if (!tables) continue;
    const measured = tables.map((table) => {
      const width = table.getBoundingClientRect().width;
      const first = table.rows[0];
      const shares =
        width > 0 && first ? Array.from(first.cells).map((c) => (c.getBoundingClientRect().width / width) * 100) : null;
      return { table, width, shares };
    });
    for (const { table, width, shares } of measured) {
      if (shares) {
        table.style.tableLayout = "fixed";
        const group = document.createElement("colgroup");
        for (const share of shares) {
          const col = document.createElement("col");
          col.style.width = `${share.toFixed(3)}%`;
          group.appendChild(col);
        }
        table.insertBefore(group, table.firstChild);
      }
      if (width > blockWidth + 1)
        (table.style as CSSStyleDeclaration & { zoom: string }).zoom = String(blockWidth / width);
    }
  }
  const blocks = Array.from(root.querySelectorAll<HTMLElement>("pre, table"));
  const short = blocks.filter((block) => block.getBoundingClientRect().height < 0.4 * blockHeight);
  const geometry = readStageGeometry(root);
  for (const block of short) block.classList.add("print-keep");
  return geometry;
}
