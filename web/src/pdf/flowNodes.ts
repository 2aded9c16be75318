// The walk over the print document that fills pages: document order, with
// blank text and comments passed over where siblings are compared. An
// element of the inline and single-block kinds (a paragraph, a heading, a
// list item, a table cell, a code block...) goes onto a page whole; any
// other element is opened and its children placed one by one.

const WHOLE = new Set([
  "A",
  "ABBR",
  "ACRONYM",
  "B",
  "BDO",
  "BIG",
  "BR",
  "BUTTON",
  "CITE",
  "CODE",
  "DFN",
  "EM",
  "I",
  "IMG",
  "INPUT",
  "KBD",
  "LABEL",
  "MAP",
  "OBJECT",
  "Q",
  "SAMP",
  "SCRIPT",
  "SELECT",
  "SMALL",
  "SPAN",
  "STRONG",
  "SUB",
  "SUP",
  "TEXTAREA",
  "TIME",
  "TT",
  "VAR",
  "P",
  "H1",
  "H2",
  "H3",
  "H4",
  "H5",
  "H6",
  "FIGCAPTION",
  "BLOCKQUOTE",
  "PRE",
  "LI",
  "TD",
  "DT",
  "DD",
  "VIDEO",
  "CANVAS",
]);

export const isElement = (node: Node | null | undefined): node is Element => !!node && node.nodeType === 1;
export const isText = (node: Node | null | undefined): node is Text => !!node && node.nodeType === 3;

// Opened, not placed whole. Text counts as opened (it has no children).
export function isContainer(node: Node): boolean {
  if (!isElement(node)) return true;
  if ((node as HTMLElement).style?.display === "none") return false;
  return !WHOLE.has(node.tagName);
}

const isAllWhitespace = (node: Node) => !/[^\t\n\r ]/.test(node.textContent ?? "");
const isIgnorable = (node: Node) => node.nodeType === 8 || (node.nodeType === 3 && isAllWhitespace(node));

function nextSignificantNode(node: Node): Node | null {
  for (let sib = node.nextSibling; sib; sib = sib.nextSibling) if (!isIgnorable(sib)) return sib;
  return null;
}

function previousSignificantNode(node: Node): Node | null {
  for (let sib = node.previousSibling; sib; sib = sib.previousSibling) if (!isIgnorable(sib)) return sib;
  return null;
}

// Every node from `start` on, in document order, not leaving `limiter`.
export function* walk(start: Node | null | undefined, limiter: Node): Generator<Node> {
  let node: Node | null | undefined = start;
  while (node) {
    yield node;
    if (node.firstChild) {
      node = node.firstChild;
    } else if (node.nextSibling) {
      if (node === limiter) return;
      node = node.nextSibling;
    } else {
      for (;;) {
        node = node.parentNode;
        if (!node || node === limiter) return;
        if (node.nextSibling) {
          node = node.nextSibling;
          break;
        }
      }
    }
  }
}

// The next (or previous) significant node outside `node`'s subtree,
// climbing out of its parents; none past `limiter`.
function nodeBeside(node: Node, step: (node: Node) => Node | null, limiter?: Node): Node | undefined {
  if (limiter && node === limiter) return undefined;
  const beside = step(node);
  if (beside) return beside;
  for (let up = node.parentNode; up; up = up.parentNode) {
    if (limiter && up === limiter) return undefined;
    const found = step(up);
    if (found) return found;
  }
  return undefined;
}

export const nodeAfter = (node: Node, limiter?: Node) => nodeBeside(node, nextSignificantNode, limiter);
export const nodeBefore = (node: Node, limiter?: Node) => nodeBeside(node, previousSignificantNode, limiter);

export function elementAfter(node: Node, limiter?: Node): Element | undefined {
  let after = nodeAfter(node, limiter);
  while (after && !isElement(after)) after = nodeAfter(after, limiter);
  return after;
}

export function parentOf(node: Node, nodeName: string, limiter?: Node): Element | undefined {
  if (limiter && node === limiter) return undefined;
  for (let up = node.parentNode; up; up = up.parentNode) {
    if (limiter && up === limiter) return undefined;
    if (up.nodeName === nodeName) return up as Element;
  }
  return undefined;
}

export function rectOf(node: Node): DOMRect {
  if (isElement(node)) return node.getBoundingClientRect();
  const range = document.createRange();
  range.selectNode(node);
  return range.getBoundingClientRect();
}

export function rectsOf(node: Node): DOMRectList {
  if (isElement(node)) return node.getClientRects();
  const range = document.createRange();
  range.selectNode(node);
  return range.getClientRects();
}

// The words of a text node as ranges (runs of non-blank characters; every
// character counts inside preformatted text).
export function* words(node: Text): Generator<Range> {
  const text = node.nodeValue ?? "";
  const significantWhitespace = node.parentElement?.nodeName === "PRE";
  let range: Range | undefined;
  for (let offset = 0; offset < text.length; offset++) {
    if (/^[\S\u202F\u00A0]$/.test(text[offset]!) || significantWhitespace) {
      if (!range) {
        range = document.createRange();
        range.setStart(node, offset);
      }
    } else if (range) {
      range.setEnd(node, offset);
      yield range;
      range = undefined;
    }
  }
  if (range) {
    range.setEnd(node, text.length);
    yield range;
  }
}

export function* letters(word: Range): Generator<Range> {
  const node = word.startContainer as Text;
  for (let offset = word.startOffset; offset < node.length; offset++) {
    const range = document.createRange();
    range.setStart(node, offset);
    range.setEnd(node, offset + 1);
    yield range;
  }
}

// What the pages are cut from: comments and scripts out, runs of blank text
// between blocks dropped or made one space (preformatted text kept).
export function tidySource(root: Node): void {
  const doomed: Node[] = [];
  const comments = document.createTreeWalker(root, NodeFilter.SHOW_COMMENT);
  for (let n = comments.nextNode(); n; n = comments.nextNode()) doomed.push(n);
  if (isElement(root) || root.nodeType === 11)
    doomed.push(...Array.from((root as ParentNode).querySelectorAll("script")));
  const texts = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = texts.nextNode() as Text | null; n; n = texts.nextNode() as Text | null) {
    const text = n.data;
    if (text.length <= 1 || /[^\t\n\r ]/.test(text)) continue;
    if (isElement(n.parentNode) && n.parentNode.closest("pre")) continue;
    const before = previousSignificantNode(n);
    const after = nextSignificantNode(n);
    if (before && after) n.textContent = " ";
    else if (!before && !after) n.textContent = " ";
    else doomed.push(n);
  }
  for (const n of doomed) n.parentNode?.removeChild(n);
}
