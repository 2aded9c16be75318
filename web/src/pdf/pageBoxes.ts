// The printed pages: each a sheet of the paper's size with its text block
// (22 mm from the top, 20 mm from the sides and the foot) and its footer in
// the bottom margin, 10 mm above the paper's edge: the file name left, the
// mark centred, "N / M" right. The page stylesheet sizes them; printing
// puts one sheet on each PDF page.

export type PaperName = "a4" | "letter";

const MM = 96 / 25.4;
const PAPER = {
  a4: { name: "A4", width: 210, height: 297 },
  letter: { name: "letter", width: 215.9, height: 279.4 },
} as const;

export interface PageBox {
  page: HTMLElement;
  area: HTMLElement;
  wrapper: HTMLElement;
  footer: { left: HTMLElement; center: HTMLElement; right: HTMLElement };
}

// The text block's height in CSS pixels.
export function textBlockHeight(paper: PaperName): number {
  return (PAPER[paper].height - 42) * MM;
}

// The rules of the page boxes for `paper`. The text block is a multicol box
// of one column as wide as the block (the rest of a page's content flows
// into a second column, far to the right, where the paginator finds it).
export function pageStylesheet(paper: PaperName): string {
  const { name, width, height } = PAPER[paper];
  const column = Math.round((width - 40) * MM);
  return `
@page { size: ${name}; margin: 0; padding: 0; }
.lirn-page { box-sizing: border-box; position: relative; overflow: hidden; width: ${width}mm; height: ${height}mm; }
.lirn-page * { box-sizing: border-box; }
.lirn-page__area {
  position: absolute; left: 20mm; top: 22mm; width: ${width - 40}mm; height: ${height - 42}mm;
  column-fill: auto; column-width: ${column}px; column-gap: calc(40mm + 1000px);
}
.lirn-page__flow { height: 100%; }
.lirn-page__footer {
  position: absolute; left: 20mm; top: ${height - 20}mm; width: ${width - 40}mm; height: 20mm;
  display: grid; grid-template-columns: repeat(3, 1fr); grid-template-rows: 100%;
}
.lirn-page__margin { display: flex; align-items: flex-end; padding-bottom: 10mm; }
.lirn-page__margin--left { text-align: left; }
.lirn-page__margin--center { text-align: center; }
.lirn-page__margin--right { text-align: right; font-size: 8pt; color: #a1a1aa; }
.lirn-page__margin-content { width: 100%; }
/* A box cut at a page break: no space, indent or generated text at the cut. */
.lirn-page .lirn-page__area [data-split-to] { margin-bottom: unset; padding-bottom: unset; }
.lirn-page .lirn-page__area [data-split-from] { text-indent: unset; margin-top: unset; padding-top: unset; initial-letter: unset; }
/* The first letters under a continued box are set on their own, as the
   pages have always been cut (it moves line breaks by a hair). */
.lirn-page .lirn-page__area [data-split-from] > *::first-letter,
.lirn-page .lirn-page__area [data-split-from]::first-letter {
  color: unset; font-size: unset; font-weight: unset; font-family: unset;
  line-height: unset; float: unset; padding: unset; margin: unset;
}
.lirn-page .lirn-page__area [data-split-to]::after { content: unset; }
.lirn-page .lirn-page__area [data-split-from]::before { content: unset; }
.lirn-page .lirn-page__area li[data-split-from]:first-of-type { list-style: none; }
/* A filled page is only to be printed: the window's own layout passes it
   over while later pages are filled and once printing ends. */
@media screen { .lirn-page--filled { content-visibility: hidden; } }
@media print {
  /* A page with nothing past its text block prints the same lines without
     the columns, which are slow to lay out. */
  .lirn-page--fits .lirn-page__area { column-width: auto; column-gap: normal; }
  html { width: 100%; height: 100%; }
  body {
    margin: 0; padding: 0; width: 100% !important; height: 100% !important;
    min-width: 100%; max-width: 100%; min-height: 100%; max-height: 100%;
  }
  .lirn-pages {
    width: auto; display: block !important; transform: none !important;
    height: 100% !important; min-height: 100%; max-height: 100%; overflow: visible;
  }
  .lirn-page {
    margin: 0; padding: 0; max-height: 100%; min-height: 100%; height: 100% !important;
    break-after: page;
  }
}
`;
}

function div(className: string, parent: HTMLElement): HTMLElement {
  const element = document.createElement("div");
  element.className = className;
  parent.appendChild(element);
  return element;
}

function margin(side: string, parent: HTMLElement): HTMLElement {
  return div("lirn-page__margin-content", div(`lirn-page__margin lirn-page__margin--${side}`, parent));
}

export function createPage(pages: HTMLElement): PageBox {
  const page = div("lirn-page", pages);
  // The footer first: the PDF's text reads it before the page's content.
  const footerRow = div("lirn-page__footer", page);
  const area = div("lirn-page__area", page);
  const wrapper = div("lirn-page__flow", area);
  const footer = {
    left: margin("left", footerRow),
    center: margin("center", footerRow),
    right: margin("right", footerRow),
  };
  return { page, area, wrapper, footer };
}
