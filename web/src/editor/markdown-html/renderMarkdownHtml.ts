// Markdown to an HTML string, synchronously, in the rich editor's markup and
// classes so one style sheet draws both editors. Each top-level block is
// rendered on its own; a block that throws becomes a code block of its
// source. Links keep only safe destinations, images are never loaded.
import DOMPurify from "dompurify";
import katex from "katex";
import remarkGfm from "remark-gfm";
import remarkParse from "remark-parse";
import remarkCjkFriendly from "remark-cjk-friendly/parseOnly";
import remarkCjkFriendlyGfmStrikethrough from "remark-cjk-friendly-gfm-strikethrough/parseOnly";
import { unified } from "unified";
import { remarkMath, remarkMathFilter, remarkMathPromote } from "../markdown/math/remarkMath";
import { readFast, readInPieces, type MdastNode } from "../markdown/fastReader";
import { renderCodeBlockHtml } from "./codeBlockHtml";
import { escapeAttr, escapeText } from "./escape";
import { renderDiagramToFit } from "../figures/diagram/diagram";
import { svgDataUrl } from "../figures/svg/svgCheck";
import { isSafeHref } from "./safeHref";

// The width the long-note editor draws diagrams at.
export const DIAGRAM_WIDTH = 624;

export type MdNode = {
  type: string;
  value?: string;
  children?: MdNode[];
  position?: { start: { offset?: number }; end: { offset?: number } };
  title?: string | null;
  align?: (string | null)[] | null;
  [key: string]: unknown;
};

export interface MarkdownHtmlOptions {
  // Draws an image instead of the placeholder (the print page shows them).
  image?: (src: string, alt: string, title: string | null) => string;
}

interface Context {
  options: MarkdownHtmlOptions;
  source: string;
  definitions: Map<string, { url: string; title?: string | null }>;
  diagrams: number;
}

export const markdownHtmlProcessor = unified()
  .use(remarkParse)
  .use(remarkGfm)
  .use(remarkCjkFriendly)
  .use(remarkCjkFriendlyGfmStrikethrough)
  .use(remarkMath)
  .use(remarkMathFilter)
  .use(remarkMathPromote);
const processor = markdownHtmlProcessor;

const WIKILINK = /\[\[([^\]|]+)(?:\|([^\]]+))?]]/g;
const LONE_BR = /^<br\s*\/?>$/i;
const BR_SPELLINGS = new Set(["<br />", "<br>", "<br >", "<br/>"]);

function collectDefinitions(node: MdNode, into: Context["definitions"]): void {
  if (node.type === "definition") {
    const key = String(node.identifier ?? "").toLowerCase();
    if (!into.has(key)) into.set(key, { url: String(node.url ?? ""), title: node.title });
  }
  for (const k of node.children ?? []) collectDefinitions(k, into);
}

function math(value: string, displayMode: boolean): string {
  return katex.renderToString(value, {
    throwOnError: false,
    strict: false,
    displayMode,
    errorColor: "var(--text-error)",
  });
}

function wikilinkText(text: string): string {
  let out = "";
  let last = 0;
  WIKILINK.lastIndex = 0;
  for (let m = WIKILINK.exec(text); m; m = WIKILINK.exec(text)) {
    const target = m[1]!.trim();
    if (!target) continue;
    const label = m[2]?.trim() || target;
    out += escapeText(text.slice(last, m.index));
    out += `<span class="lirn-wikilink__syntax">[[</span>`;
    if (m[2] !== undefined) out += `<span class="lirn-wikilink__syntax">${escapeText(m[1]!)}|</span>`;
    out += `<span class="lirn-wikilink" data-wikilink-target="${escapeAttr(target)}" data-wikilink-label="${escapeAttr(label)}">${escapeText(m[2] ?? m[1]!)}</span>`;
    out += `<span class="lirn-wikilink__syntax">]]</span>`;
    last = m.index + m[0].length;
  }
  return out + escapeText(text.slice(last));
}

function textHtml(value: string): string {
  return value
    .split(/\r\n|\r|\n/)
    .map(wikilinkText)
    .join('<br data-type="hardbreak" data-is-inline="true">');
}

function imagePlaceholder(alt: string): string {
  const label = alt ? alt : "Image";
  const message = alt ? `Image not shown in the preview: ${alt}` : "Image not shown in the preview";
  return (
    `<figure class="lirn-image lirn-image--error"><span class="lirn-image__placeholder" role="img" aria-label="${escapeAttr(label)}">` +
    `<span class="lirn-image__placeholder-message">${escapeText(message)}</span></span></figure>`
  );
}

function link(url: string, content: string, title?: string | null): string {
  if (!isSafeHref(url)) return content;
  const t = title ? ` title="${escapeAttr(title)}"` : "";
  return `<a href="${escapeAttr(url.trim())}"${t}>${content}</a>`;
}

function inline(nodes: MdNode[] | undefined, ctx: Context): string {
  let out = "";
  for (const n of nodes ?? []) out += inlineNode(n, ctx);
  return out;
}

function inlineNode(n: MdNode, ctx: Context): string {
  switch (n.type) {
    case "text":
      return textHtml(String(n.value ?? ""));
    case "strong":
      return `<strong>${inline(n.children, ctx)}</strong>`;
    case "emphasis":
      return `<em>${inline(n.children, ctx)}</em>`;
    case "delete":
      return `<del>${inline(n.children, ctx)}</del>`;
    case "inlineCode":
      return `<code>${escapeText(String(n.value ?? ""))}</code>`;
    case "break":
      return "<br>";
    case "link":
      return link(String(n.url ?? ""), inline(n.children, ctx), n.title);
    case "linkReference": {
      const def = ctx.definitions.get(String(n.identifier ?? "").toLowerCase());
      return def ? link(def.url, inline(n.children, ctx), def.title) : inline(n.children, ctx);
    }
    case "image":
    case "imageReference": {
      const alt = String(n.alt ?? "");
      const def =
        n.type === "imageReference" ? ctx.definitions.get(String(n.identifier ?? "").toLowerCase()) : undefined;
      const src = n.type === "image" ? String(n.url ?? "") : def?.url;
      const title = (n.type === "image" ? n.title : def?.title) ?? null;
      if (ctx.options.image && src !== undefined) return ctx.options.image(src, alt, title);
      return imagePlaceholder(alt);
    }
    case "inlineMath":
      return `<span class="lirn-math">${math(String(n.value ?? ""), false)}</span>`;
    case "footnoteReference": {
      const label = String(n.label ?? n.identifier ?? "");
      return `<sup data-label="${escapeAttr(label)}" data-type="footnote_reference">${escapeText(label)}</sup>`;
    }
    case "html": {
      const value = String(n.value ?? "");
      if (BR_SPELLINGS.has(value.trim()) || LONE_BR.test(value.trim())) return "<br>";
      return `<span data-type="html">${escapeText(value)}</span>`;
    }
    default:
      return "";
  }
}

function listHtml(n: MdNode, ctx: Context): string {
  const ordered = !!n.ordered;
  const start = typeof n.start === "number" ? n.start : 1;
  const tag = ordered ? "ol" : "ul";
  const startAttr = ordered && start !== 1 ? ` start="${start}"` : "";
  let out = `<${tag} data-spread="${n.spread ? "true" : "false"}"${startAttr}>`;
  (n.children ?? []).forEach((item, index) => {
    let label: string;
    if (typeof item.checked === "boolean")
      label = `<span class="label ${item.checked ? "checked" : "unchecked"}"></span>`;
    else if (ordered) label = `<span class="label ordered">${start + index}.</span>`;
    else label = `<span class="label bullet"></span>`;
    out +=
      `<div class="milkdown-list-item-block"><li class="list-item"><div class="label-wrapper">${label}</div>` +
      `<div class="children">${blocks(item.children, ctx)}</div></li></div>`;
  });
  return out + `</${tag}>`;
}

function tableHtml(n: MdNode, ctx: Context): string {
  const align: (string | null)[] = n.align ?? [];
  let out = `<div class="tableFrame"><div class="tableWrapper"><table><tbody>`;
  (n.children ?? []).forEach((row, r) => {
    const cellTag = r === 0 ? "th" : "td";
    out += r === 0 ? `<tr data-is-header="true">` : "<tr>";
    (row.children ?? []).forEach((cell, c) => {
      const a = align[c];
      const style = a ? ` style="text-align: ${a};"` : "";
      out += `<${cellTag}${style}><p>${inline(cell.children, ctx)}</p></${cellTag}>`;
    });
    out += "</tr>";
  });
  return out + "</tbody></table></div></div>";
}

function codeHtml(n: MdNode, ctx: Context): string {
  const lang = String(n.lang ?? "");
  const value = String(n.value ?? "");
  const lower = lang.trim().toLowerCase();
  if (lower === "mermaid") {
    try {
      const fit = renderDiagramToFit(value, DIAGRAM_WIDTH, { idPrefix: `lirn-diagram-html-${++ctx.diagrams}-` });
      const svg = fit.svg.replace(
        /^\s*<svg\b([^>]*?)(\sclass="([^"]*)")?/i,
        (_m, attrs: string, _c, cls?: string) => `<svg${attrs} class="${cls ? cls + " " : ""}lirn-mermaid__svg"`,
      );
      return `<div class="lirn-mermaid">${svg}</div>`;
    } catch {
      return renderCodeBlockHtml(value, lang);
    }
  }
  if (lower === "svg" && /<svg[\s>]/i.test(value)) {
    return `<div class="lirn-svg"><img class="lirn-svg__img" src="${escapeAttr(svgDataUrl(value))}" alt=""></div>`;
  }
  return renderCodeBlockHtml(value, lang);
}

function block(n: MdNode, ctx: Context): string {
  switch (n.type) {
    case "heading": {
      const depth = Math.min(6, Math.max(1, Number(n.depth) || 1));
      return `<h${depth}>${inline(n.children, ctx)}</h${depth}>`;
    }
    case "paragraph":
      return `<p>${inline(n.children, ctx)}</p>`;
    case "blockquote":
      return `<blockquote>${blocks(n.children, ctx)}</blockquote>`;
    case "list":
      return listHtml(n, ctx);
    case "thematicBreak":
      return "<hr>";
    case "code":
      return codeHtml(n, ctx);
    case "math":
      return `<div class="lirn-math lirn-math--block">${math(String(n.value ?? ""), true)}</div>`;
    case "table":
      return tableHtml(n, ctx);
    case "html": {
      const value = String(n.value ?? "").trim();
      if (BR_SPELLINGS.has(value)) return "<p></p>";
      return `<p><span data-type="html">${escapeText(String(n.value ?? ""))}</span></p>`;
    }
    case "footnoteDefinition": {
      const label = String(n.label ?? n.identifier ?? "");
      return `<dl data-label="${escapeAttr(label)}" data-type="footnote_definition"><dt>${escapeText(label)}</dt><dd>${blocks(n.children, ctx)}</dd></dl>`;
    }
    default:
      return "";
  }
}

function blocks(nodes: MdNode[] | undefined, ctx: Context): string {
  let out = "";
  for (const n of nodes ?? []) out += block(n, ctx);
  return out;
}

// DOMPurify's own URI rule, with our asset scheme for the print page's images.
const ALLOWED_URI = /^(?:(?:https?|mailto|tel|lirn|asset):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

const SANITIZE = {
  ALLOWED_URI_REGEXP: ALLOWED_URI,
  USE_PROFILES: { html: true, svg: true, svgFilters: true, mathMl: true },
  ADD_TAGS: ["style"],
  ADD_ATTR: [
    "data-spread",
    "data-is-header",
    "data-is-inline",
    "data-language",
    "data-language-label",
    "data-wikilink-target",
    "data-wikilink-label",
    "data-type",
    "data-label",
    "start",
  ],
  FORBID_TAGS: ["script", "foreignObject", "iframe", "object", "embed", "form"],
};

export function renderMarkdownHtml(text: string, options: MarkdownHtmlOptions = {}): string {
  // The quick reader gives the parser's own tree for the plain Markdown it takes.
  const parse = (t: string) => processor.parse(t) as unknown as MdastNode;
  const parsed = readFast(text) ?? readInPieces(text, parse) ?? parse(text);
  return renderMarkdownTreeHtml(processor.runSync(parsed as never) as unknown as MdNode, text, options);
}

// The HTML of a tree read from `text` by `markdownHtmlProcessor`.
export function renderMarkdownTreeHtml(tree: MdNode, text: string, options: MarkdownHtmlOptions = {}): string {
  const ctx: Context = { options, source: text, definitions: new Map(), diagrams: 0 };
  collectDefinitions(tree, ctx.definitions);
  let out = "";
  for (const n of tree.children ?? []) {
    try {
      out += block(n, ctx);
    } catch {
      const s = n.position?.start.offset;
      const e = n.position?.end.offset;
      if (s !== undefined && e !== undefined) out += renderCodeBlockHtml(text.slice(s, e), "");
    }
  }
  return DOMPurify.sanitize(out, SANITIZE as never) as unknown as string;
}
