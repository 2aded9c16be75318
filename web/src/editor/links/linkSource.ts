// Links written straight into Markdown source (the long-note editor): the
// destination's form, the link under the caret, and the edits that apply or
// remove one.

// Destinations with spaces, parentheses or angle brackets go in angle
// brackets, the brackets themselves percent-encoded.
export function linkDestination(href: string): string {
  if (!/[\s()<>]/.test(href)) return href;
  return `<${href.replace(/</g, "%3C").replace(/>/g, "%3E")}>`;
}

// What a reader sees of Markdown text: emphasis, code, link, URL, wikilink
// and escape syntax removed.
export function visibleText(source: string): string {
  return (
    source
      .replace(/!?\[([^\]]*)\]\((?:<[^>]*>|[^)]*)\)/g, "$1")
      .replace(/\[\[([^\]|]*)\|([^\]]*)\]\]/g, "$2")
      .replace(/\[\[([^\]]*)\]\]/g, "$1")
      .replace(/<((?:https?|mailto):[^>\s]*)>/gi, "$1")
      // One pass, so an escaped marker stays as its character.
      .replace(
        /\\([\\`*_{}[\]()#+\-.!<>~|=])|\*\*|__|~~|==|[*_~`]/g,
        (_m, escaped: string | undefined) => escaped ?? "",
      )
      .trim()
  );
}

export interface SourceLink {
  from: number;
  to: number;
  textFrom: number;
  textTo: number;
  href: string;
}

// The inline link `[text](destination)` of a line that contains `offset`
// (offsets within `line`).
export function linkInLine(line: string, offset: number): SourceLink | null {
  const re = /(?<!!)\[((?:\\.|[^\]\\])*)\]\((<[^>\n]*>|[^)\s]*)(?:\s+"[^"]*")?\)/g;
  for (let m = re.exec(line); m; m = re.exec(line)) {
    const from = m.index;
    const to = from + m[0].length;
    if (offset < from) break;
    if (offset > to) continue;
    const raw = m[2]!;
    const href = raw.startsWith("<") ? raw.slice(1, -1).replace(/%3C/gi, "<").replace(/%3E/gi, ">") : raw;
    return { from, to, textFrom: from + 1, textTo: from + 1 + m[1]!.length, href };
  }
  return null;
}

export interface SourceEdit {
  from: number;
  to: number;
  insert: string;
  // The selection after the edit.
  anchor: number;
  head: number;
}

// Writes a link over `from`..`to` of `doc`; `existing` is the link whose text
// is exactly that range, when editing one.
export function applyLinkEdit(
  doc: string,
  from: number,
  to: number,
  href: string,
  text: string,
  existing: SourceLink | null,
): SourceEdit {
  const dest = linkDestination(href);
  if (existing && existing.textFrom === from && existing.textTo === to) {
    const source = doc.slice(existing.textFrom, existing.textTo);
    const label = text === "" || text === visibleText(source) ? source : text;
    const insert = `[${label}](${dest})`;
    return {
      from: existing.from,
      to: existing.to,
      insert,
      anchor: existing.from + insert.length,
      head: existing.from + insert.length,
    };
  }
  const source = doc.slice(from, to);
  const label = text === "" ? (source === "" ? href : source) : text === visibleText(source) ? source : text;
  const insert = `[${label}](${dest})`;
  return { from, to, insert, anchor: from + insert.length, head: from + insert.length };
}

// Unlinks: the link becomes its text, selected.
export function removeLinkEdit(doc: string, link: SourceLink): SourceEdit {
  const text = doc.slice(link.textFrom, link.textTo);
  return { from: link.from, to: link.to, insert: text, anchor: link.from, head: link.from + text.length };
}
