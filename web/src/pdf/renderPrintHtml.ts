// Markdown to sanitised HTML for the print page: the editors' renderer
// (math, diagrams, highlighted code, tables), with images shown.
import { escapeAttr } from "../editor/markdown-html/escape";
import { renderMarkdownHtml } from "../editor/markdown-html/renderMarkdownHtml";
import { isSafeHref } from "../editor/markdown-html/safeHref";

export interface PrintRenderOptions {
  // Turns an image target written in the note into a URL the page can load
  // (relative targets resolved against the note's folder).
  resolveImage?: (src: string) => string;
}

// The Markdown body of a note (front matter already split off) as HTML that
// holds no script, no event handler and no active URL.
export function renderPrintHtml(markdown: string, options: PrintRenderOptions = {}): string {
  return renderMarkdownHtml(markdown, {
    image: (src, alt, title) => {
      const url = options.resolveImage ? options.resolveImage(src) : src;
      const safe = isSafeHref(url) || /^data:image\//i.test(url) ? url : "";
      const t = title ? ` title="${escapeAttr(title)}"` : "";
      return `<img src="${escapeAttr(safe)}" alt="${escapeAttr(alt)}"${t}>`;
    },
  });
}
