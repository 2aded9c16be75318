// The shape of one source line: its quote prefix, list-item prefix or
// heading prefix, and where its content begins.

const LIST_ITEM = /^((?:[ \t]*>[ \t]?)*)([ \t]*)([-*+]|(\d{1,9})([.)]))([ \t]+|$)(\[[ xX]\][ \t]+)?/;
const HEADING = /^((?:[ \t]*>[ \t]?)*[ \t]*)(#{1,6})([ \t]+|$)/;
const QUOTES = /^(?:[ \t]*>[ \t]?)*/;

export interface ListItemShape {
  quotes: string;
  indent: string;
  /** The marker character, or the number with its delimiter. */
  bullet: string;
  number: number | null;
  delimiter: "." | ")" | null;
  space: string;
  task: string;
  /** Offset in the line where the item's text begins. */
  contentFrom: number;
  /** Length of indent + marker + space. */
  width: number;
}

export function listItemShape(line: string): ListItemShape | null {
  const m = LIST_ITEM.exec(line);
  if (!m) return null;
  const quotes = m[1] ?? "";
  const indent = m[2] ?? "";
  const bullet = m[3] ?? "";
  const space = m[6] ?? "";
  const task = m[7] ?? "";
  // A thematic break such as "- - -" or "***" is not an item.
  if (!m[4] && /^(?:[ \t]*>[ \t]?)*[ \t]*([-*_])(?:[ \t]*\1){2,}[ \t]*$/.test(line)) return null;
  return {
    quotes,
    indent,
    bullet,
    number: m[4] !== undefined ? Number(m[4]) : null,
    delimiter: (m[5] as "." | ")" | undefined) ?? null,
    space,
    task,
    contentFrom: m[0].length,
    width: indent.length + bullet.length + space.length,
  };
}

export interface HeadingShape {
  prefix: string;
  level: number;
  /** Offset where the heading text begins. */
  contentFrom: number;
}

export function headingShape(line: string): HeadingShape | null {
  const m = HEADING.exec(line);
  if (!m) return null;
  return { prefix: m[1] ?? "", level: (m[2] ?? "").length, contentFrom: m[0].length };
}

/** The ">" markers (with their spaces) that open the line. */
export function quotePrefix(line: string): string {
  return QUOTES.exec(line)?.[0] ?? "";
}

export function quoteDepth(line: string): number {
  return (quotePrefix(line).match(/>/g) ?? []).length;
}

/** Offset of the line's content: after a list-item prefix, a heading prefix, or the quotes and spaces. */
export function contentStart(line: string): number {
  const item = listItemShape(line);
  if (item) return item.contentFrom;
  const heading = headingShape(line);
  if (heading) return heading.contentFrom;
  const quotes = quotePrefix(line);
  let i = quotes.length;
  while (i < line.length && (line[i] === " " || line[i] === "\t")) i++;
  return i;
}

export function isBlank(line: string): boolean {
  return /^[ \t]*$/.test(line);
}

/** A line holding nothing but quote markers (and spaces). */
export function isQuoteOnly(line: string): boolean {
  return quotePrefix(line).length > 0 && isBlank(line.slice(quotePrefix(line).length));
}

/** Removes one quote marker (and one following space) from a line. */
export function dropOneQuote(line: string): string {
  return line.replace(/^([ \t]*)>[ \t]?/, "$1");
}
