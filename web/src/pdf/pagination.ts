// Paged.js with the note's three pagination rules: a table whose first body
// row would start at a page's foot moves to the next page with what belongs
// to it; a table continued on a new page repeats its head; a rule at a
// page's edge is hidden.
import { Handler, Previewer, registerHandlers } from "pagedjs";
import { PAGE_SIZE_PLACEHOLDER, PAGE_STYLESHEET } from "./printStyles";

export type PaperName = "a4" | "letter";

// Elements that ask not to be separated from what follows them.
const KEEP_WITH_NEXT = "h1, h2, h3, h4, h5, h6, thead, .print-lead, .print-properties";

interface RangeLike {
  startContainer: Node;
  startOffset: number;
  endContainer: Node;
  endOffset: number;
}

function elementAt(container: Node, offset: number): Element | null {
  if (container.nodeType === 1) {
    const child = container.childNodes[offset];
    return (child && child.nodeType === 1 ? (child as Element) : (container as Element)) ?? null;
  }
  return container.parentElement;
}

class PrintRules extends Handler {
  private splitTables: string[] = [];
  private source: ParentNode | null = null;

  afterParsed(parsed: DocumentFragment) {
    this.source = parsed;
  }

  // The tables a page break fell inside; the next page repeats their head.
  private noteSplitTables(breakToken: { node?: Node } | undefined) {
    this.splitTables = [];
    const node = breakToken?.node;
    const at = node ? (node.nodeType === 1 ? (node as Element) : node.parentElement) : null;
    for (let t = at?.closest("table"); t; t = t.parentElement?.closest("table") ?? null) {
      const ref = t.getAttribute("data-ref");
      if (ref) this.splitTables.push(ref);
    }
  }

  // While the continued page fills, so the rows that follow are measured
  // with the repeated head. The copy keeps its references: the paginator
  // finds its place in the source through them.
  layout(rendered: HTMLElement) {
    for (const ref of this.splitTables) {
      const table = rendered.querySelector(`table[data-ref="${ref}"]`);
      const original = this.source?.querySelector(`table[data-ref="${ref}"]`);
      if (!table || !original || table.hasAttribute("data-print-head-repeated")) continue;
      table.setAttribute("data-print-head-repeated", "");
      const columns = original.querySelector(":scope > colgroup");
      if (columns && !table.querySelector(":scope > colgroup"))
        table.insertBefore(columns.cloneNode(true), table.firstChild);
      const head = original.querySelector(":scope > thead");
      if (head && !table.querySelector(":scope > thead")) {
        const copy = head.cloneNode(true) as HTMLElement;
        copy.setAttribute("data-print-repeated", "");
        table.insertBefore(copy, table.querySelector(":scope > tbody, :scope > tr"));
      }
    }
  }

  onOverflow(overflow: RangeLike | undefined, rendered: HTMLElement, bounds: DOMRect) {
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

  afterPageLayout(page: HTMLElement, _page: unknown, breakToken: { node?: Node } | undefined) {
    this.noteSplitTables(breakToken);
    // The note's blocks sit in the page's copy of the note element, inside
    // the paginator's wrapper.
    const content = page.querySelector(".pagedjs_page_content .lirn-print");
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

// "N / M" as real text in each page's footer: generated counters come out
// of the PDF without their digits.
function writePageNumbers(container: HTMLElement, total: number) {
  container.querySelectorAll(".pagedjs_page").forEach((page, index) => {
    const box = page.querySelector(".pagedjs_margin-bottom-right .pagedjs_margin-content");
    if (!box) return;
    box.classList.add("lirn-page-number");
    box.textContent = `${index + 1} / ${total}`;
  });
}

let registered = false;
let previous: Previewer | null = null;

// Takes the last job's pages and the paginator's styles out of the page.
export function clearPagination(container: HTMLElement): void {
  if (previous) {
    previous.polisher.styleEl?.remove();
    previous.polisher.inserted.forEach((style) => style.remove());
    previous = null;
  }
  container.replaceChildren();
}

// Lays `content` out into pages inside `container`; the page count.
export async function paginate(content: HTMLElement, paper: PaperName, container: HTMLElement): Promise<number> {
  if (!registered) {
    registerHandlers(PrintRules);
    registered = true;
  }
  const css = PAGE_STYLESHEET.replace(PAGE_SIZE_PLACEHOLDER, paper === "letter" ? "letter" : "A4");
  const previewer = new Previewer();
  previous = previewer;
  // The paginator walks its content from the root, which must not be an
  // element of the note: the note's element goes in as the fragment's child.
  const fragment = document.createDocumentFragment();
  fragment.appendChild(content);
  const flow = await previewer.preview(fragment, [{ "lirn-print.css": css }], container);
  const total = flow.total as number;
  writePageNumbers(container, total);
  return total;
}
