// Markdown to sanitised HTML for the print page. One function, so that the
// rich editor's renderer can take its place without touching the layout.
import DOMPurify from "dompurify";

export interface PrintRenderOptions {
  // Turns an image or link target written in the note into a URL the page
  // can load (relative targets resolved against the note's folder).
  resolveImage?: (src: string) => string;
}

const ESCAPES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
export const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (c) => ESCAPES[c]!);

const SAFE_URL = /^(https?:|mailto:|asset:|#|\/|\.|[^:]*$)/i;
const safeUrl = (url: string) => (SAFE_URL.test(url.trim()) ? url.trim() : "#");

// ---- inline -------------------------------------------------------------------

function renderInline(text: string, options: PrintRenderOptions): string {
  let out = "";
  let i = 0;
  const rest = () => text.slice(i);
  while (i < text.length) {
    const c = text[i]!;
    const tail = rest();
    let m: RegExpMatchArray | null;
    if (c === "\\" && i + 1 < text.length && /[!-/:-@[-`{-~]/.test(text[i + 1]!)) {
      out += escapeHtml(text[i + 1]!);
      i += 2;
    } else if (c === "\\" && text[i + 1] === "\n") {
      out += "<br>";
      i += 2;
    } else if (c === "`" && (m = tail.match(/^(`+)([\s\S]*?[^`])\1(?!`)/))) {
      out += `<code>${escapeHtml(m[2]!.replace(/^ (.*) $/, "$1"))}</code>`;
      i += m[0].length;
    } else if (c === "$" && (m = tail.match(/^\$([^$\s](?:[^$]*[^$\s])?)\$(?!\d)/))) {
      out += `<span class="math-inline">${escapeHtml(m[1]!)}</span>`;
      i += m[0].length;
    } else if (c === "!" && (m = tail.match(/^!\[([^\]]*)\]\(\s*<?([^)\s>]*)>?(?:\s+"([^"]*)")?\s*\)/))) {
      const src = options.resolveImage ? options.resolveImage(m[2]!) : m[2]!;
      const title = m[3] ? ` title="${escapeHtml(m[3])}"` : "";
      out += `<img src="${escapeHtml(safeUrl(src))}" alt="${escapeHtml(m[1]!)}"${title}>`;
      i += m[0].length;
    } else if (c === "[" && (m = tail.match(/^\[\[([^\]|]+)(?:\|([^\]]+))?\]\]/))) {
      out += `<span class="wikilink">${escapeHtml((m[2] ?? m[1]!).trim())}</span>`;
      i += m[0].length;
    } else if (c === "[" && (m = tail.match(/^\[((?:\\.|`[^`]*`|!\[[^\]]*\]\([^)]*\)|[^\]])*)\]\(\s*<?([^)\s>]*)>?(?:\s+"([^"]*)")?\s*\)/))) {
      const title = m[3] ? ` title="${escapeHtml(m[3])}"` : "";
      out += `<a href="${escapeHtml(safeUrl(m[2]!))}"${title}>${renderInline(m[1]!, options)}</a>`;
      i += m[0].length;
    } else if (c === "<" && (m = tail.match(/^<((?:https?|mailto):[^\s<>]+)>/i))) {
      out += `<a href="${escapeHtml(m[1]!)}">${escapeHtml(m[1]!)}</a>`;
      i += m[0].length;
    } else if (c === "<" && (m = tail.match(/^<\/?[A-Za-z][A-Za-z0-9-]*(?:\s[^<>]*)?\/?>/))) {
      out += m[0]; // inline HTML; the sanitiser decides what stays
      i += m[0].length;
    } else if ((c === "*" || c === "_") && (m = tail.match(c === "*" ? /^\*\*(?=\S)([\s\S]*?\S)\*\*/ : /^__(?=\S)([\s\S]*?\S)__(?![A-Za-z0-9])/))) {
      out += `<strong>${renderInline(m[1]!, options)}</strong>`;
      i += m[0].length;
    } else if ((c === "*" || c === "_") && (m = tail.match(c === "*" ? /^\*(?=[^\s*])([\s\S]*?[^\s*])\*(?!\*)/ : /^_(?=\S)([\s\S]*?\S)_(?![A-Za-z0-9])/)) && (c === "*" || !/[A-Za-z0-9]/.test(text[i - 1] ?? ""))) {
      out += `<em>${renderInline(m[1]!, options)}</em>`;
      i += m[0].length;
    } else if (c === "~" && (m = tail.match(/^~~(?=\S)([\s\S]*?\S)~~/))) {
      out += `<del>${renderInline(m[1]!, options)}</del>`;
      i += m[0].length;
    } else if (c === "\n") {
      out += / {2}$/.test(text.slice(0, i)) ? "<br>" : "\n";
      i += 1;
    } else if ((m = tail.match(/^https?:\/\/[^\s<>()]+[^\s<>().,;:!?'"]/)) && !/[A-Za-z0-9]/.test(text[i - 1] ?? "")) {
      out += `<a href="${escapeHtml(m[0])}">${escapeHtml(m[0])}</a>`;
      i += m[0].length;
    } else {
      out += escapeHtml(c);
      i += 1;
    }
  }
  return out.replace(/ +<br>/g, "<br>");
}

// ---- blocks ---------------------------------------------------------------------

const FENCE = /^ {0,3}(`{3,}|~{3,})\s*([^`\s]*)[^`]*$/;
const HEADING = /^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$/;
const RULE = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const LIST_ITEM = /^( {0,3})([-+*]|\d{1,9}[.)])([ \t]+|$)(.*)$/;
const QUOTE = /^ {0,3}> ?(.*)$/;
const TABLE_RULE = /^ {0,3}\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$/;
const HTML_BLOCK = /^ {0,3}<(\/?)([A-Za-z][A-Za-z0-9-]*)(\s|>|\/>|$)/;

function splitRow(line: string): string[] {
  let row = line.trim();
  if (row.startsWith("|")) row = row.slice(1);
  if (row.endsWith("|") && !row.endsWith("\\|")) row = row.slice(0, -1);
  const cells: string[] = [];
  let cell = "";
  let code = false;
  for (let i = 0; i < row.length; i++) {
    const ch = row[i]!;
    if (ch === "\\" && row[i + 1] === "|") {
      cell += "|";
      i++;
    } else if (ch === "`") {
      code = !code;
      cell += ch;
    } else if (ch === "|" && !code) {
      cells.push(cell.trim());
      cell = "";
    } else cell += ch;
  }
  cells.push(cell.trim());
  return cells;
}

function renderTable(lines: string[], options: PrintRenderOptions): string {
  const head = splitRow(lines[0]!);
  const aligns = splitRow(lines[1]!).map((c) => (c.startsWith(":") && c.endsWith(":") ? "center" : c.endsWith(":") ? "right" : c.startsWith(":") ? "left" : ""));
  const cell = (tag: string, text: string, k: number) =>
    `<${tag}${aligns[k] ? ` style="text-align:${aligns[k]}"` : ""}>${renderInline(text, options)}</${tag}>`;
  let html = "<table><thead><tr>" + head.map((t, k) => cell("th", t, k)).join("") + "</tr></thead>";
  const body = lines.slice(2);
  if (body.length) {
    html += "<tbody>";
    for (const line of body) {
      const cells = splitRow(line);
      html += "<tr>" + head.map((_, k) => cell("td", cells[k] ?? "", k)).join("") + "</tr>";
    }
    html += "</tbody>";
  }
  return html + "</table>";
}

function renderBlocks(lines: string[], options: PrintRenderOptions): string {
  let html = "";
  let i = 0;
  const blank = (l: string | undefined) => l === undefined || l.trim() === "";
  const startsBlock = (l: string, next?: string) =>
    FENCE.test(l) || HEADING.test(l) || RULE.test(l) || QUOTE.test(l) || /^ {0,3}([-+*]|1[.)])[ \t]+\S/.test(l) ||
    /^ {0,3}\$\$/.test(l) || (l.includes("|") && next !== undefined && TABLE_RULE.test(next) && next.includes("-"));

  while (i < lines.length) {
    const line = lines[i]!;
    let m: RegExpMatchArray | null;
    if (blank(line)) {
      i++;
    } else if ((m = line.match(FENCE))) {
      const fence = m[1]!;
      const language = m[2] ?? "";
      const body: string[] = [];
      i++;
      while (i < lines.length && !new RegExp(`^ {0,3}${fence[0]}{${fence.length},}\\s*$`).test(lines[i]!)) body.push(lines[i++]!);
      i++;
      const lang = language ? ` data-language="${escapeHtml(language)}"` : "";
      html += `<pre${lang}><code>${escapeHtml(body.join("\n"))}</code></pre>`;
    } else if (/^ {0,3}\$\$/.test(line)) {
      const body: string[] = [line.replace(/^ {0,3}\$\$/, "")];
      let closed = body[0]!.trimEnd().endsWith("$$") && body[0]!.trim().length > 2;
      if (closed) body[0] = body[0]!.trimEnd().slice(0, -2);
      i++;
      while (!closed && i < lines.length) {
        const l = lines[i++]!;
        if (l.trimEnd().endsWith("$$")) {
          body.push(l.trimEnd().slice(0, -2));
          closed = true;
        } else body.push(l);
      }
      html += `<div class="math-block">${escapeHtml(body.join("\n").trim())}</div>`;
    } else if ((m = line.match(HEADING))) {
      const level = m[1]!.length;
      html += `<h${level}>${renderInline(m[2] ?? "", options)}</h${level}>`;
      i++;
    } else if (RULE.test(line)) {
      html += "<hr>";
      i++;
    } else if (line.includes("|") && i + 1 < lines.length && TABLE_RULE.test(lines[i + 1]!) && lines[i + 1]!.includes("-")) {
      const rows = [line, lines[i + 1]!];
      i += 2;
      while (i < lines.length && !blank(lines[i]) && lines[i]!.includes("|")) rows.push(lines[i++]!);
      html += renderTable(rows, options);
    } else if (QUOTE.test(line)) {
      const body: string[] = [];
      while (i < lines.length && !blank(lines[i]) && (QUOTE.test(lines[i]!) || body.length)) {
        const q = lines[i]!.match(QUOTE);
        body.push(q ? q[1]! : lines[i]!);
        i++;
      }
      html += `<blockquote>${renderBlocks(body, options)}</blockquote>`;
    } else if ((m = line.match(LIST_ITEM))) {
      const ordered = /\d/.test(m[2]!);
      const start = ordered ? parseInt(m[2]!, 10) : 1;
      const items: string[][] = [];
      let loose = false;
      while (i < lines.length) {
        const item = lines[i]!.match(LIST_ITEM);
        if (!item || /\d/.test(item[2]!) !== ordered) break;
        const indent = item[1]!.length + item[2]!.length + Math.max(1, item[3]!.length);
        const body = [item[4]!];
        i++;
        while (i < lines.length) {
          const l = lines[i]!;
          if (blank(l)) {
            if (i + 1 < lines.length && /^\s/.test(lines[i + 1]!) && !blank(lines[i + 1])) {
              loose = true;
              body.push("");
              i++;
              continue;
            }
            break;
          }
          const lead = l.match(/^ */)![0].length;
          if (lead >= Math.min(indent, 4) || lead >= 2) body.push(l.slice(Math.min(lead, indent)));
          else if (!LIST_ITEM.test(l) && !startsBlock(l, lines[i + 1])) body.push(l);
          else break;
          i++;
        }
        items.push(body);
        if (blank(lines[i]) && lines[i + 1]?.match(LIST_ITEM)) {
          loose = true;
          i++;
        }
      }
      const tag = ordered ? "ol" : "ul";
      html += `<${tag}${ordered && start !== 1 ? ` start="${start}"` : ""}>`;
      for (const body of items) {
        const task = body[0]!.match(/^\[([ xX])\][ \t]+(.*)$/);
        if (task) body[0] = task[2]!;
        let inner = renderBlocks(body, options);
        if (!loose) inner = inner.replace(/^<p>([\s\S]*?)<\/p>/, "$1");
        const box = task ? `<input type="checkbox" disabled${task[1] !== " " ? " checked" : ""}> ` : "";
        html += `<li${task ? ' class="task-item"' : ""}>${box}${inner}</li>`;
      }
      html += `</${tag}>`;
    } else if (HTML_BLOCK.test(line)) {
      const body: string[] = [];
      while (i < lines.length && !blank(lines[i])) body.push(lines[i++]!);
      html += `<div class="html-block">${body.join("\n")}</div>`;
    } else {
      const body: string[] = [];
      while (i < lines.length && !blank(lines[i]) && (body.length === 0 || !startsBlock(lines[i]!, lines[i + 1]))) {
        if (body.length && /^ {0,3}(=+|-+)\s*$/.test(lines[i]!)) {
          const level = lines[i]!.trim().startsWith("=") ? 1 : 2;
          html += `<h${level}>${renderInline(body.join("\n").trim(), options)}</h${level}>`;
          body.length = 0;
          i++;
          break;
        }
        body.push(lines[i++]!);
      }
      if (body.length) html += `<p>${renderInline(body.join("\n").trim(), options)}</p>`;
    }
  }
  return html;
}

// The Markdown body of a note (front matter already split off) as HTML that
// holds no script, no event handler and no active URL.
export function renderPrintHtml(markdown: string, options: PrintRenderOptions = {}): string {
  const lines = markdown.replace(/\r\n?/g, "\n").replace(/\t/g, "    ").split("\n");
  return DOMPurify.sanitize(renderBlocks(lines, options), {
    ADD_ATTR: ["data-language", "start"],
    FORBID_TAGS: ["style", "form", "iframe", "object", "embed"],
    // DOMPurify's own rule with the asset scheme that local images use.
    ALLOWED_URI_REGEXP: /^(?:(?:https?|mailto|asset):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
  });
}
