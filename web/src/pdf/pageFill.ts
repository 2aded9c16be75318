// Fills one page's text block from the print document. The text block is a
// one-column multicol box as tall as the page's text area, so the browser's
// own fragmentation (orphans, widows, break-inside, unbreakable boxes) sends
// whatever does not fit into a second column; the page ends at the first
// node found there, moved back before what must stay with it. Nodes are
// cloned from the source; what was cut off goes again, from the source, to
// the next page, under copies of its ancestors marked data-split-from.
//
// A page is filled in few layouts: nodes go in until the stage's geometry
// says the page must be full (plus a margin), then the break is looked for
// once; only a page that turns out not full gets more and is looked at again.
import {
  elementAfter,
  isContainer,
  isElement,
  isText,
  letters,
  nodeAfter,
  nodeBefore,
  parentOf,
  rectOf,
  rectsOf,
  walk,
  words,
} from "./flowNodes";

export class BreakToken {
  constructor(
    readonly node: Node,
    readonly offset = 0,
  ) {}

  equals(other: BreakToken | undefined): boolean {
    if (!other) return false;
    if (this.node !== other.node) return false;
    if (this.offset && other.offset && this.offset !== other.offset) return false;
    return true;
  }
}

export interface FillRules {
  // Before each look for the break: what the page repeats (a table's head).
  beforeCheck(wrapper: HTMLElement): void;
  // May move the cut (the table rule); undefined keeps it.
  onOverflow(overflow: Range | undefined, wrapper: HTMLElement, bounds: DOMRect): Range | undefined;
}

export interface PageSlot {
  // The multicol text block, and the element the content goes into.
  area: HTMLElement;
  wrapper: HTMLElement;
}

// Where each source element stood on the stage (top, bottom), for the
// estimate of how much fills a page.
export type StageGeometry = WeakMap<Element, { top: number; bottom: number }>;

const PAGE_MARGIN = 0.05;
const EXTEND = 0.5;

export class PageFiller {
  // Clone to source, for the roots of what was placed (a whole element's
  // descendants are found by their path from it).
  private readonly sourceOf = new WeakMap<Node, Node>();
  // Source to clone, on the page being filled.
  private placed = new Map<Node, Node>();
  private previousPlaced = new Map<Node, Node>();
  // Elements that keep the next element with them, and those that follow one.
  private readonly keepsWithNext = new WeakSet<Element>();
  private readonly followsKeep = new WeakSet<Element>();
  // Whether the last page looked at holds nothing past its text block.
  private fits = false;

  constructor(
    readonly source: DocumentFragment,
    private readonly rules: FillRules,
    private readonly geometry: StageGeometry,
    private readonly pageHeight: number,
    keepWithNextSelector: string,
  ) {
    // An element with an inline style is passed over when looking for the
    // element a keep-with-next one holds on to.
    const styled = new WeakSet<Element>(
      Array.from(source.querySelectorAll("[style]")).filter((e) => {
        const display = (e as HTMLElement).style?.display;
        return !display || display === "none";
      }),
    );
    for (const element of Array.from(source.querySelectorAll(keepWithNextSelector))) {
      this.keepsWithNext.add(element);
      let after = elementAfter(element, source);
      while (after && styled.has(after)) after = elementAfter(after, source);
      if (after) this.followsKeep.add(after);
    }
  }

  // Lays content from `start` (the document's start when undefined) into
  // the page; the point the next page starts from, or undefined at the end.
  async fill(page: PageSlot, start: BreakToken | undefined): Promise<BreakToken | undefined> {
    this.previousPlaced = this.placed;
    this.placed = new Map();
    const first = start?.node ?? this.source.firstChild;
    if (!first) return undefined;
    const pageStart = start ?? new BreakToken(first);
    let walker = walk(first, this.source);
    let waiting: Node | undefined;
    let placedAny = false;
    let limit = this.estimateTop(pageStart) + this.pageHeight * (1 + PAGE_MARGIN);
    const bounds = () => page.area.getBoundingClientRect();
    for (;;) {
      let ended = false;
      for (;;) {
        const node = waiting ?? walker.next().value;
        waiting = undefined;
        if (!node) {
          ended = true;
          break;
        }
        if (placedAny && isElement(node)) {
          const top = this.geometry.get(node)?.top;
          if (top !== undefined && top > limit) {
            waiting = node;
            break;
          }
        }
        const shallow = isContainer(node);
        this.append(node, page.wrapper, start, shallow);
        placedAny = true;
        if (!shallow) walker = walk(nodeAfter(node, this.source), this.source);
      }
      this.rules.beforeCheck(page.wrapper);
      // A copied picture loads again: it is measured once it has come (or failed).
      await imagesSettled(page.wrapper);
      let token = this.findBreakToken(page, bounds(), pageStart);
      if (token && token.equals(pageStart)) {
        // Nothing fits: what would not fit stays here, the rest goes on.
        if (ended) return undefined;
        const after = nodeAfter(token.node);
        token = after ? new BreakToken(after) : undefined;
        return token;
      }
      if (token) {
        this.completeCutRow(token, page.wrapper);
        return token;
      }
      if (ended) return undefined;
      limit += this.pageHeight * EXTEND;
    }
  }

  // Whether all of the last filled page stands in its first column: such a
  // page prints the same without the columns, which are slow to lay out.
  lastPageFits(): boolean {
    return this.fits;
  }

  // The elements of the last filled page, by their source.
  renderedOf(sourceNode: Node): Node | undefined {
    return this.lookUp(sourceNode, this.placed);
  }

  // The parts on the page before that continue on the last filled page.
  continuedParts(): Element[] {
    const parts: Element[] = [];
    for (const [sourceNode, clone] of this.placed) {
      if (!isElement(clone) || !clone.hasAttribute("data-split-from")) continue;
      const before = this.previousPlaced.get(sourceNode);
      if (isElement(before)) parts.push(before);
    }
    return parts;
  }

  // Where the page's start stood on the stage.
  private estimateTop(token: BreakToken): number {
    let element: Element | null = isElement(token.node) ? token.node : token.node.parentElement;
    while (element && !this.geometry.has(element)) element = element.parentElement;
    const box = element ? this.geometry.get(element) : undefined;
    if (!box) return 0;
    if (isText(token.node) && token.offset && element) {
      const share = token.offset / Math.max(1, (element.textContent ?? "").length);
      return box.top + (box.bottom - box.top) * share;
    }
    return box.top;
  }

  private register(clone: Node, sourceNode: Node) {
    this.sourceOf.set(clone, sourceNode);
    this.placed.set(sourceNode, clone);
  }

  // Records `copy` (inserted by a rule) as standing for `original`.
  adopt(copy: Node, original: Node): void {
    this.sourceOf.set(copy, original);
  }

  private append(node: Node, dest: HTMLElement, start: BreakToken | undefined, shallow: boolean): Node {
    const clone = node.cloneNode(!shallow);
    const parentSource = node.parentNode;
    if (isElement(parentSource)) {
      const parent = this.placed.get(parentSource);
      if (parent) {
        parent.appendChild(clone);
      } else {
        const fragment = this.rebuildAncestors(node);
        const rebuilt = this.placed.get(parentSource);
        if (!rebuilt) dest.appendChild(clone);
        else {
          if (start && isText(start.node) && start.offset > 0)
            clone.textContent = (clone.textContent ?? "").substring(start.offset);
          rebuilt.appendChild(clone);
        }
        dest.appendChild(fragment);
      }
    } else {
      dest.appendChild(clone);
    }
    this.register(clone, node);
    return clone;
  }

  // Copies of `node`'s ancestors, outermost first, each inside the one before.
  private rebuildAncestors(node: Node): DocumentFragment {
    const ancestors: Element[] = [];
    for (let up = node.parentNode; isElement(up); up = up.parentNode) ancestors.unshift(up);
    const fragment = document.createDocumentFragment();
    let container: Node = fragment;
    for (const ancestor of ancestors) {
      const copy = ancestor.cloneNode(false) as Element;
      copy.setAttribute("data-split-from", "");
      if (copy.id) {
        copy.setAttribute("data-id", copy.id);
        copy.removeAttribute("id");
      }
      container.appendChild(copy);
      this.register(copy, ancestor);
      // A cell continued: the row keeps the cells before it, empty.
      if (copy.nodeName === "TD") {
        let previous: Node = copy;
        for (let td = ancestor.previousElementSibling; td; td = td.previousElementSibling) {
          const sibling = td.cloneNode(false);
          copy.parentNode!.insertBefore(sibling, previous);
          this.sourceOf.set(sibling, td);
          previous = sibling;
        }
      }
      container = copy;
    }
    return fragment;
  }

  // The source node of a placed node: its own, or by its path from the
  // placed element it came with.
  private sourceFor(node: Node | null | undefined): Node | undefined {
    if (!node) return undefined;
    const own = this.sourceOf.get(node);
    if (own) return own;
    const path: number[] = [];
    let at: Node = node;
    while (!this.sourceOf.has(at)) {
      const parent = at.parentNode;
      if (!parent) return undefined;
      path.push(Array.prototype.indexOf.call(parent.childNodes, at) as number);
      at = parent;
    }
    let found: Node | undefined = this.sourceOf.get(at);
    for (let i = path.length - 1; i >= 0 && found; i--) found = found.childNodes[path[i]!];
    return found;
  }

  // The placed node for a source node on the page of `placed`.
  private lookUp(sourceNode: Node | null | undefined, placed: Map<Node, Node>): Node | undefined {
    if (!sourceNode) return undefined;
    const own = placed.get(sourceNode);
    if (own) return own;
    const path: number[] = [];
    let at: Node = sourceNode;
    while (!placed.has(at)) {
      const parent = at.parentNode;
      if (!parent || parent === this.source) return undefined;
      path.push(Array.prototype.indexOf.call(parent.childNodes, at) as number);
      at = parent;
    }
    let found: Node | undefined = placed.get(at);
    for (let i = path.length - 1; i >= 0 && found; i--) found = found.childNodes[path[i]!];
    return found;
  }

  private isPlaced(node: Node): boolean {
    return isText(node) || (isElement(node) && this.sourceFor(node) !== undefined);
  }

  private previousPlacedNode(node: Node | null): Node | null {
    while (node && !this.isPlaced(node)) node = node.previousSibling ?? node.parentNode;
    return node;
  }

  private findBreakToken(page: PageSlot, bounds: DOMRect, pageStart: BreakToken): BreakToken | undefined {
    const rendered = page.wrapper;
    this.fits = !this.hasOverflow(page, bounds);
    if (this.fits) return undefined;
    let overflow = this.findOverflow(page, bounds);
    overflow = this.rules.onOverflow(overflow, rendered, bounds) ?? overflow;
    if (!overflow) return undefined;
    const token = this.createBreakToken(overflow);
    if (!token) return undefined;
    if (token.equals(pageStart)) return token;
    const text = token.node.textContent;
    const breakLetter = token.offset && text ? text.charAt(token.offset) : undefined;
    const { startContainer } = overflow;
    overflow.extractContents();
    // An added hyphen may not fit on its line.
    this.fits = !hyphenateAtBreak(startContainer, breakLetter);
    return token;
  }

  private hasOverflow(page: PageSlot, bounds: DOMRect): boolean {
    const { width, height } = page.wrapper.getBoundingClientRect();
    return (
      Math.max(Math.floor(width), page.area.scrollWidth) > Math.round(bounds.width) ||
      Math.max(Math.floor(height), page.area.scrollHeight) > Math.round(bounds.height)
    );
  }

  // The first placed node that begins past the text block (in the second
  // column, or below), as a range from there to the end.
  private findOverflow(page: PageSlot, bounds: DOMRect): Range | undefined {
    const rendered = page.wrapper;
    const columnGap = parseFloat(getComputedStyle(page.area).columnGap);
    const parent = page.area.offsetParent?.getBoundingClientRect();
    const gap = columnGap && parent ? columnGap - (bounds.left - parent.left) : 0;
    const start = Math.floor(bounds.left);
    const end = Math.round(bounds.right + gap);
    const vStart = Math.round(bounds.top);
    const vEnd = Math.round(bounds.bottom);
    let walker = walk(rendered.firstChild, rendered);
    for (let next = walker.next(); !next.done; next = walker.next()) {
      const node = next.value;
      const pos = rectOf(node);
      let left = Math.round(pos.left);
      const right = Math.floor(pos.right);
      let top = Math.round(pos.top);
      const bottom = Math.floor(pos.bottom);
      let skip = false;
      if (left >= end || top >= vEnd) {
        let isFloat = false;
        let prev: Node | undefined;
        let br = false;
        const cell = parentOf(node, "TD", rendered);
        if (cell && getComputedStyle(cell).breakInside === "avoid") {
          prev = cell.parentElement ?? undefined;
        } else if (isElement(node)) {
          const styles = getComputedStyle(node);
          isFloat = styles.getPropertyValue("float") !== "none";
          skip = styles.getPropertyValue("break-inside") === "avoid";
          const source = this.sourceFor(node);
          const avoid = isElement(source) && this.followsKeep.has(source) && !node.hasAttribute("data-split-from");
          prev = avoid ? nodeBefore(node, rendered) : undefined;
          br = node.tagName === "BR" || node.tagName === "WBR";
        }
        const row = node.nodeName === "TR" ? (node as Element) : parentOf(node, "TR", rendered);
        if (row) {
          const group = row.parentElement;
          if (group && (group.nodeName === "TBODY" || group.nodeName === "THEAD")) {
            if (getComputedStyle(group).getPropertyValue("break-inside") === "avoid") prev = group;
          }
        }
        if (prev) {
          const range = document.createRange();
          range.selectNode(prev);
          range.setEndAfter(rendered.lastChild!);
          return range;
        }
        if (!br && !isFloat && isElement(node)) {
          const range = document.createRange();
          range.selectNode(node);
          range.setEndAfter(rendered.lastChild!);
          return range;
        }
        if (isText(node) && node.textContent!.trim().length) {
          const range = document.createRange();
          range.selectNode(node);
          range.setEndAfter(rendered.lastChild!);
          return range;
        }
      }
      if (isText(node) && node.textContent!.trim().length) {
        const rects = rectsOf(node);
        left = 0;
        top = 0;
        for (const rect of Array.from(rects)) {
          if (rect.width > 0 && (!left || rect.left > left)) left = rect.left;
          if (rect.height > 0 && (!top || rect.top > top)) top = rect.top;
        }
        if (left >= end || top >= vEnd) {
          const offset = textBreak(node, start, end, vStart, vEnd);
          if (!offset) return undefined;
          const range = document.createRange();
          range.setStart(node, offset);
          range.setEndAfter(rendered.lastChild!);
          return range;
        }
      }
      if (skip || (right <= end && bottom <= vEnd)) {
        const after = nodeAfter(node, rendered);
        if (after) walker = walk(after, rendered);
      }
    }
    return undefined;
  }

  // The source point the cut range starts at.
  private createBreakToken(overflow: Range): BreakToken | undefined {
    const container = overflow.startContainer;
    let offset = overflow.startOffset;
    let node: Node | null | undefined;
    if (isElement(container)) {
      const temp = container.childNodes[offset];
      if (isElement(temp)) {
        if (!this.isPlaced(temp)) {
          let prevNode = this.previousPlacedNode(temp);
          if (prevNode && !isElement(prevNode)) prevNode = prevNode.parentElement;
          const renderedNode = prevNode;
          if (!renderedNode) return undefined;
          if (!temp.nextSibling) {
            // The box before must be whole on this page first.
            const sourceNode = this.sourceFor(renderedNode);
            const last = sourceNode && isElement(sourceNode) ? lastElementDescendant(sourceNode) : null;
            if (!last || !this.lookUp(last, this.placed)) return undefined;
          }
          node = this.sourceFor(renderedNode)?.nextSibling;
          offset = 0;
        } else {
          node = this.sourceFor(temp);
          offset = 0;
        }
      } else {
        let renderedNode: Node | null = isElement(container) && this.isPlaced(container) ? container : null;
        if (!renderedNode) renderedNode = this.previousPlacedNode(container);
        const parent = this.sourceFor(renderedNode);
        if (!parent || !temp) return undefined;
        const index = indexOfTextNode(temp, parent);
        node = index === 0 ? parent : parent.childNodes[index];
        offset = 0;
      }
    } else {
      let renderedNode: Node | null = container.parentNode;
      if (!renderedNode || !this.isPlaced(renderedNode)) renderedNode = this.previousPlacedNode(container.parentNode);
      const parent = this.sourceFor(renderedNode);
      if (!parent) return undefined;
      const index = indexOfTextNode(container, parent);
      if (index === -1) return undefined;
      node = parent.childNodes[index];
      if (!node) return undefined;
      offset += (node.textContent ?? "").indexOf(container.textContent ?? "");
    }
    if (!node) return undefined;
    return new BreakToken(node, offset);
  }

  // A break inside a table cell: the row keeps its later cells, empty.
  private completeCutRow(token: BreakToken, dest: HTMLElement) {
    const from = isElement(token.node) ? token.node : token.node.parentElement;
    let td = from?.closest("td") ?? null;
    if (!td || !this.lookUp(td, this.placed)) return;
    while ((td = td.nextElementSibling as HTMLTableCellElement | null)) this.append(td, dest, undefined, true);
  }
}

function imagesSettled(root: HTMLElement): Promise<unknown> | void {
  const pending = Array.from(root.querySelectorAll("img")).filter((img) => !img.complete);
  if (!pending.length) return;
  return Promise.all(
    pending.map(
      (img) =>
        new Promise<void>((resolve) => {
          img.addEventListener("load", () => resolve(), { once: true });
          img.addEventListener("error", () => resolve(), { once: true });
        }),
    ),
  );
}

function lastElementDescendant(node: Element): Element | null {
  // The walker's last child: the last element child, or none.
  return node.lastElementChild;
}

function indexOfTextNode(node: Node, parent: Node): number {
  if (!isText(node)) return -1;
  const text = node.textContent ?? "";
  for (let i = 0; i < parent.childNodes.length; i++) {
    const child = parent.childNodes[i]!;
    if (child.nodeType === 3 && (child.textContent ?? "").includes(text)) return i;
  }
  return -1;
}

// The offset of the first word (or letter of a word) past the text block.
function textBreak(node: Text, _start: number, end: number, _vStart: number, vEnd: number): number | undefined {
  for (const word of words(node)) {
    const pos = word.getBoundingClientRect();
    const left = Math.floor(pos.left);
    const right = Math.floor(pos.right);
    const top = Math.floor(pos.top);
    const bottom = Math.floor(pos.bottom);
    if (left >= end || top >= vEnd) return word.startOffset;
    if (right > end || bottom > vEnd) {
      for (const letter of letters(word)) {
        const at = letter.getBoundingClientRect();
        if (Math.floor(at.left) >= end || Math.floor(at.top) >= vEnd) return letter.startOffset;
      }
    }
  }
  return undefined;
}

// A word cut in two at the page's foot ends with a non-breaking hyphen;
// whether it got one.
function hyphenateAtBreak(startContainer: Node, breakLetter: string | undefined): boolean {
  if (!isText(startContainer)) return false;
  const text = startContainer.textContent ?? "";
  const previous = text[text.length - 1];
  const wordy = (c: string | undefined) => !!c && /^\w|\u00AD$/.test(c);
  if (!((breakLetter && wordy(previous) && wordy(breakLetter)) || (!breakLetter && wordy(previous)))) return false;
  startContainer.textContent = text + "\u2011";
  return true;
}

// Where the elements the filling can stop at stand on the stage: the
// document's element and, under every opened element, its children.
export function readStageGeometry(root: Element): StageGeometry {
  const geometry: StageGeometry = new WeakMap();
  const visit = (element: Element) => {
    const { top, bottom } = element.getBoundingClientRect();
    geometry.set(element, { top, bottom });
    if (isContainer(element)) for (const child of Array.from(element.children)) visit(child);
  };
  visit(root);
  return geometry;
}
