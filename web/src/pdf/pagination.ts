// Lays the print document out into pages, with the note's three pagination
// rules: a table whose first body row would start at a page's foot moves to
// the next page with what belongs to it; a table continued on a new page
// repeats its head; a rule at a page's edge is hidden.
import { NO_TRACE, type LayoutTrace } from "./layoutTrace";
import { createPage, pageStylesheet, textBlockHeight, type PageBox, type PaperName } from "./pageBoxes";
import { tidySource } from "./flowNodes";
import { PageFiller, type BreakToken, type FillRules, type StageGeometry } from "./pageFill";

export type { PaperName } from "./pageBoxes";

// Elements that ask not to be separated from what follows them.
const KEEP_WITH_NEXT = "h1, h2, h3, h4, h5, h6, thead, .print-lead, .print-properties";

function elementAt(container: Node, offset: number): Element | null {
  if (container.nodeType === 1) {
    const child = container.childNodes[offset];
    return (child && child.nodeType === 1 ? (child as Element) : (container as Element)) ?? null;
  }
  return container.parentElement;
}

class PrintRules implements FillRules {
  filler: PageFiller | null = null;
  // The source tables the last page break fell inside.
  private splitTables: Element[] = [];

  noteSplitTables(token: BreakToken | undefined) {
    this.splitTables = [];
    const node = token?.node;
    const at = node ? (node.nodeType === 1 ? (node as Element) : node.parentElement) : null;
    for (let t = at?.closest("table"); t; t = t.parentElement?.closest("table") ?? null) this.splitTables.push(t);
  }

  // The continued table gets its columns and a copy of its head, before
  // the rows that follow are measured.
  beforeCheck() {
    for (const original of this.splitTables) {
      const table = this.filler?.renderedOf(original) as Element | undefined;
      if (!table || table.hasAttribute("data-print-head-repeated")) continue;
      table.setAttribute("data-print-head-repeated", "");
      const columns = original.querySelector(":scope > colgroup");
      if (columns && !table.querySelector(":scope > colgroup")) {
        const copy = columns.cloneNode(true);
        this.filler?.adopt(copy, columns);
        table.insertBefore(copy, table.firstChild);
      }
      const head = original.querySelector(":scope > thead");
      if (head && !table.querySelector(":scope > thead")) {
        const copy = head.cloneNode(true) as HTMLElement;
        copy.setAttribute("data-print-repeated", "");
        this.filler?.adopt(copy, head);
        table.insertBefore(copy, table.querySelector(":scope > tbody, :scope > tr"));
      }
    }
  }

  onOverflow(overflow: Range | undefined, rendered: HTMLElement, bounds: DOMRect) {
    if (!overflow) return undefined;
    const start = elementAt(overflow.startContainer, overflow.startOffset);
    const row = start?.closest("tr");
    const body = row?.parentElement;
    const table = body?.closest("table");
    if (!row || !body || body.tagName !== "TBODY" || body.firstElementChild !== row || !table) return undefined;
    if (table.hasAttribute("data-split-from")) return undefined;
    let target: Element = table.parentElement?.classList.contains("tableWrapper") ? table.parentElement : table;
    for (
      let prev = target.previousElementSibling;
      prev && prev.matches(KEEP_WITH_NEXT);
      prev = prev.previousElementSibling
    ) {
      target = prev;
    }
    if (target.getBoundingClientRect().top <= bounds.top + 1) return undefined;
    const range = document.createRange();
    range.setStartBefore(target);
    range.setEnd(overflow.endContainer, overflow.endOffset);
    if (!rendered.contains(target)) return undefined;
    return range;
  }

  afterPage(box: PageBox, token: BreakToken | undefined) {
    this.noteSplitTables(token);
    // The note's blocks sit in the page's copy of the note element.
    const content = box.wrapper.querySelector(".lirn-print");
    // Only a page with a rule of its own is measured: the measure forces a
    // layout of the page, which most pages need not pay for.
    if (!content || !content.querySelector(":scope > hr")) return;
    const visible = Array.from(content.children).filter(
      (e) => (e as HTMLElement).offsetHeight > 0 || e.tagName === "HR",
    );
    for (const edge of [visible[0], visible[visible.length - 1]]) {
      if (edge && edge.tagName === "HR") (edge as HTMLElement).style.display = "none";
    }
  }
}

const STYLE_ID = "lirn-page-style";

// Every face the page declares, loaded before the first measure, so no line
// is measured in a stand-in face.
async function loadFonts(): Promise<void> {
  const fonts = (document as Document & { fonts?: FontFaceSet }).fonts;
  if (!fonts) return;
  const loading: Promise<unknown>[] = [];
  fonts.forEach((face) => {
    if (face.status !== "loaded") loading.push(face.load().catch(() => undefined));
  });
  await Promise.all(loading);
}

// Takes the last job's pages and their stylesheet out of the page.
export function clearPagination(container: HTMLElement): void {
  document.getElementById(STYLE_ID)?.remove();
  container.replaceChildren();
}

// Lays `content` out into pages inside `container`; the page count.
// `geometry` is where the content's blocks stood on the stage.
export async function paginate(
  content: HTMLElement,
  paper: PaperName,
  container: HTMLElement,
  geometry: StageGeometry,
  trace: LayoutTrace = NO_TRACE,
): Promise<number> {
  const style = document.createElement("style");
  style.id = STYLE_ID;
  style.textContent = pageStylesheet(paper);
  document.head.appendChild(style);

  // The pages are cut from the note's element as the fragment's child.
  const source = document.createDocumentFragment();
  source.appendChild(content);
  tidySource(source);
  const rules = new PrintRules();
  const filler = new PageFiller(source, rules, geometry, textBlockHeight(paper), KEEP_WITH_NEXT);
  rules.filler = filler;
  // The running footer's pieces leave the flow; each page shows a copy.
  const file = content.querySelector<HTMLElement>(".print-file");
  const mark = content.querySelector<HTMLElement>(".print-mark");
  for (const running of [file, mark]) if (running) running.style.display = "none";

  await loadFonts();
  const pages = document.createElement("div");
  pages.className = "lirn-pages";
  container.appendChild(pages);
  const boxes: PageBox[] = [];
  let token: BreakToken | undefined;
  do {
    const box = createPage(pages);
    token = await filler.fill(box, token);
    // The page before is filled and no longer laid out: marking its
    // continued parts costs no layout.
    for (const part of filler.continuedParts()) part.setAttribute("data-split-to", "");
    rules.afterPage(box, token);
    box.page.classList.add("lirn-page--filled", ...(filler.lastPageFits() ? ["lirn-page--fits"] : []));
    boxes.push(box);
  } while (token);
  trace.mark("paginated");

  const total = boxes.length;
  boxes.forEach((box, index) => {
    for (const [running, slot] of [
      [file, box.footer.left],
      [mark, box.footer.center],
    ] as const) {
      if (!running) continue;
      const copy = running.cloneNode(true) as HTMLElement;
      copy.style.display = "";
      slot.appendChild(copy);
    }
    // "N / M" as real text: generated counters come out of the PDF
    // without their digits.
    box.footer.right.classList.add("lirn-page-number");
    box.footer.right.textContent = `${index + 1} / ${total}`;
  });
  trace.mark("numbered");
  return total;
}
