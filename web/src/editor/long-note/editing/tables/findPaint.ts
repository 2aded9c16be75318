// Find hits inside drawn tables: the table widgets replace their source, so
// the hits are painted over the cells' text with CSS highlights instead.
import type { EditorView } from "@codemirror/view";

const TABLE_FIND = "lirn-find-table";
const TABLE_FIND_CURRENT = "lirn-find-table-current";

const SKIP = ".katex, .ln-math, svg";

interface Query {
  text: string;
  caseSensitive: boolean;
}

interface Hit {
  from: number;
  to: number;
}

/** The text of a cell as drawn, with the node and offset of each character; a line break counts as a line end. */
function cellText(cell: Element): { text: string; at: Array<[Node, number]> } {
  let text = "";
  const at: Array<[Node, number]> = [];
  const visit = (node: Node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      const t = node.nodeValue ?? "";
      for (let i = 0; i < t.length; i++) at.push([node, i]);
      text += t;
      return;
    }
    if (!(node instanceof Element) || node.matches(SKIP)) return;
    if (node.tagName === "BR") {
      at.push([node, 0]);
      text += "\n";
      return;
    }
    node.childNodes.forEach(visit);
  };
  visit(cell);
  return { text, at };
}

/** Ranges of the query's occurrences in the cells of one table, in reading order. */
export function tableMatches(table: Element, query: Query): Range[] {
  const needle = query.caseSensitive ? query.text : query.text.toLowerCase();
  const out: Range[] = [];
  if (!needle) return out;
  for (const cell of table.querySelectorAll("th, td")) {
    const { text, at } = cellText(cell);
    const hay = query.caseSensitive ? text : text.toLowerCase();
    for (let i = hay.indexOf(needle); i >= 0; i = hay.indexOf(needle, i + needle.length)) {
      const [startNode, startOffset] = at[i]!;
      const [endNode, endOffset] = at[i + needle.length - 1]!;
      const range = document.createRange();
      range.setStart(startNode, startOffset);
      if (endNode.nodeType === Node.TEXT_NODE) range.setEnd(endNode, endOffset + 1);
      else range.setEndAfter(endNode);
      out.push(range);
    }
  }
  return out;
}

// The current hit last scrolled to, so a repaint does not scroll again.
let revealed = "";

const supported = () => typeof CSS !== "undefined" && "highlights" in CSS && typeof Highlight !== "undefined";

/**
 * Paints the hits over the drawn tables of `view`. The current hit, when it
 * lies in a table, is the occurrence with its rank among that table's hits.
 */
export function paintTableFinds(
  view: EditorView,
  query: Query | null,
  hits: readonly Hit[],
  current: Hit | undefined,
): void {
  if (!supported()) return;
  const all: Range[] = [];
  const now: Range[] = [];
  if (query && hits.length) {
    for (const table of view.contentDOM.querySelectorAll(".ln-block--Table")) {
      let from: number;
      try {
        from = view.posAtDOM(table);
      } catch {
        continue;
      }
      const to = tableEnd(view, from);
      const ranges = tableMatches(table, query);
      all.push(...ranges);
      if (current && current.from >= from && current.to <= to) {
        const rank = hits.filter((h) => h.from >= from && h.to <= to && h.from < current.from).length;
        const range = ranges[rank];
        if (range) {
          now.push(range);
          const key = `${current.from}-${current.to}`;
          if (key !== revealed) scrollIntoArea(view, range);
          revealed = key;
        }
      }
    }
  }
  CSS.highlights.set(TABLE_FIND, new Highlight(...all));
  CSS.highlights.set(TABLE_FIND_CURRENT, new Highlight(...now));
}

// The end of the table source starting at `from`: the last line that still reads as a row.
function tableEnd(view: EditorView, from: number): number {
  const doc = view.state.doc;
  let line = doc.lineAt(from);
  while (line.number < doc.lines && /\|/.test(doc.line(line.number + 1).text)) line = doc.line(line.number + 1);
  return line.to;
}

// The current hit's cell comes into view: 64 px below the area's top, 48 px above its bottom.
function scrollIntoArea(view: EditorView, range: Range): void {
  const area = view.dom.closest<HTMLElement>(".editor-area__content") ?? view.scrollDOM;
  const box = range.getBoundingClientRect();
  const pane = area.getBoundingClientRect();
  if (box.top < pane.top + 64) area.scrollTop -= pane.top + 64 - box.top;
  else if (box.bottom > pane.bottom - 48) area.scrollTop += box.bottom - (pane.bottom - 48);
  const cell = range.startContainer.parentElement?.closest("th, td");
  cell?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
}

export function clearTableFinds(): void {
  if (!supported()) return;
  CSS.highlights.delete(TABLE_FIND);
  CSS.highlights.delete(TABLE_FIND_CURRENT);
}
