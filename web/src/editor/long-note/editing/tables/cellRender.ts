// A cell's source drawn as plain text and as HTML for the clipboard.
import type { SyntaxNode } from "@lezer/common";
import { parseText } from "../syntax";

const HIDDEN = new Set([
  "EmphasisMark",
  "CodeMark",
  "StrikethroughMark",
  "LinkMark",
  "URL",
  "LinkTitle",
  "LinkLabel",
  "WikilinkMark",
  "InlineMathMark",
]);
const TAGS: Record<string, string> = {
  StrongEmphasis: "strong",
  Emphasis: "em",
  Strikethrough: "del",
  InlineCode: "code",
};
const SAFE_URL = /^(?:https?:|mailto:|tel:|#|[^:]*$)/i;

function escapeHtml(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

function walk(src: string, node: SyntaxNode, html: boolean): string {
  let out = "";
  let pos = node.from;
  const text = (a: number, b: number) => {
    const t = src.slice(a, b).replace(/<br\s*\/?>/gi, "\n");
    return html ? escapeHtml(t).replace(/\n/g, "<br>") : t;
  };
  for (let child = node.firstChild; child; child = child.nextSibling) {
    out += text(pos, child.from);
    pos = child.to;
    if (HIDDEN.has(child.name)) continue;
    if (child.name === "Escape") {
      out += text(child.from + 1, child.to);
      continue;
    }
    const inner = walk(src, child, html);
    if (!html) {
      out += inner;
      continue;
    }
    const tag = TAGS[child.name];
    if (tag) out += `<${tag}>${inner}</${tag}>`;
    else if (child.name === "Link") {
      const url = child.getChild("URL");
      const href = url ? src.slice(url.from, url.to).replace(/^<|>$/g, "") : "";
      out += SAFE_URL.test(href) && href ? `<a href="${escapeHtml(href)}">${inner}</a>` : inner;
    } else out += inner;
  }
  out += text(pos, node.to);
  return out;
}

function parsed(src: string): SyntaxNode | null {
  const tree = parseText(src);
  const para = tree.topNode.firstChild;
  return para && para.name === "Paragraph" ? para : null;
}

export function cellPlainText(src: string): string {
  const para = parsed(src);
  return para ? walk(src, para, false) : src;
}

export function cellHtml(src: string): string {
  const para = parsed(src);
  return para ? walk(src, para, true) : escapeHtml(src);
}
