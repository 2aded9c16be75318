// The document's look on paper (the page boxes have their own rules, in
// pageBoxes.ts).

export const PRINT_STYLESHEET = `
html.lirn-print-document, html.lirn-print-document body, html.lirn-print-document #root {
  background: #ffffff !important; color: #1e1e22; overflow: visible !important;
  -webkit-print-color-adjust: exact; print-color-adjust: exact;
}
@media screen {
  html.lirn-print-document, html.lirn-print-document body, html.lirn-print-document #root {
    height: auto !important; min-height: 0 !important;
  }
}
/* Each printed page is 100% of the document's height. */
@media print {
  html.lirn-print-document #root, html.lirn-print-document .lirn-print-page {
    height: 100% !important; margin: 0 !important; padding: 0 !important;
  }
}
/* Ligatures off, so text copied from the PDF keeps its letters. */
html.lirn-print-document * {
  animation: none !important; transition: none !important;
  font-variant-ligatures: none; font-feature-settings: "liga" 0, "clig" 0, "calt" 0;
}
/* A static face: the variable face's digits reach the PDF without their text. */
.lirn-page-number { font-size: 8pt; color: #a1a1aa; font-family: "DejaVu Sans", sans-serif; }
.lirn-print {
  font-family: "Geist Variable", "Geist", system-ui, sans-serif;
  font-size: 10.5pt; line-height: 1.55; color: #1e1e22;
  /* No ligatures and no tabular digits: alternate glyphs reach the PDF
     without their text, so copied text would lose letters and figures. */
  font-variant-ligatures: none; font-feature-settings: "liga" 0, "clig" 0;
  orphans: 2; widows: 2;
}
.lirn-print code, .lirn-print pre, .lirn-print .print-arrow { font-variant-ligatures: normal; font-feature-settings: normal; }
.lirn-print h1, .lirn-print h2, .lirn-print h3, .lirn-print h4 { break-inside: avoid; break-after: avoid; line-height: 1.25; margin: 1.2em 0 0.5em; }
.lirn-print h1 { font-size: 20pt; margin-top: 0; }
.lirn-print h2 { font-size: 15pt; }
.lirn-print h3 { font-size: 12.5pt; }
.lirn-print h4, .lirn-print h5, .lirn-print h6 { font-size: 10.5pt; }
.lirn-print p { margin: 0 0 0.75em; }
.lirn-print a { color: #2563eb; text-decoration: none; }
.lirn-print a.print-figure-link { display: block; }
.lirn-print .lirn-wikilink { color: #2563eb; }
.lirn-print .lirn-wikilink__syntax, .lirn-print .code-label-room { display: none; }
.lirn-print hr { border: 0; border-top: 0.75pt solid #d4d4d8; margin: 20pt 0; }
.lirn-print img, .lirn-print svg:not(.print-mark__wordmark), .lirn-print .lirn-math--block, .lirn-print .lirn-mermaid {
  max-width: 100%; max-height: 150mm; break-inside: avoid;
}
.lirn-print pre {
  background: #f4f4f5; border-radius: 6px; padding: 10pt 12pt; font-size: 9pt; line-height: 1.45;
  white-space: pre-wrap; overflow-wrap: anywhere; position: relative; margin: 0 0 1em;
  font-family: "Geist Mono Variable", "Geist Mono", ui-monospace, monospace;
}
.lirn-print pre[data-language-label]::before {
  content: attr(data-language-label); position: absolute; top: 4pt; right: 8pt;
  font-size: 7.5pt; font-variant: small-caps; text-transform: lowercase; color: #71717a;
}
.lirn-print code { font-family: "Geist Mono Variable", "Geist Mono", ui-monospace, monospace; font-size: 0.9em; }
.lirn-print .lirn-math--block { text-align: center; margin: 0.8em 0; }
.lirn-print .lirn-mermaid { margin: 0.8em 0; text-align: center; }
.lirn-print .lirn-mermaid__svg { max-width: 100%; height: auto; }
.lirn-print .lirn-svg { margin: 0.8em 0; }
.lirn-print .lirn-image--error { margin: 0.5em 0; color: #71717a; font-size: 9pt; }
.lirn-print .token.comment, .lirn-print .token.prolog { color: #71717a; }
.lirn-print .token.keyword, .lirn-print .token.tag { color: #7c3aed; }
.lirn-print .token.string, .lirn-print .token.attr-value { color: #15803d; }
.lirn-print .token.number, .lirn-print .token.boolean { color: #b45309; }
.lirn-print .token.function, .lirn-print .token.class-name { color: #1d4ed8; }
.lirn-print .print-keep { break-inside: avoid; }
.lirn-print blockquote { margin: 0 0 1em; padding-left: 12pt; border-left: 2pt solid #d4d4d8; color: #52525b; }
.lirn-print table { width: 100%; border-collapse: collapse; margin: 0 0 1em; border-top: 0.75pt solid #1e1e22; border-bottom: 0.75pt solid #1e1e22; }
.lirn-print th { font-size: 8pt; font-weight: 600; color: #52525b; text-align: left; padding: 4pt 6pt; border-bottom: 0.5pt solid #1e1e22; }
.lirn-print td { padding: 4pt 6pt; border-bottom: 0.5pt solid #e4e4e7; vertical-align: top; }
@media screen { .lirn-print tr { break-inside: avoid; } }
.lirn-print .print-table--dense td, .lirn-print .print-table--dense th { padding: 3pt 4pt; font-size: 8.5pt; }
.lirn-print .print-nobreak { white-space: nowrap; }
.lirn-print .print-lead { font-weight: 600; }
.lirn-print .print-properties {
  display: grid; grid-template-columns: max-content 1fr; gap: 2pt 12pt; margin: 0 0 1.2em; font-size: 9pt; color: #52525b;
}
.lirn-print .print-properties dt { font-weight: 600; }
.lirn-print .print-properties dd { margin: 0; }
.lirn-print ul, .lirn-print ol { padding-left: 0.4em; margin: 0 0 0.75em; }
.lirn-print .milkdown-list-item-block > .list-item { display: flex; align-items: flex-start; gap: 6pt; list-style: none; }
.lirn-print .milkdown-list-item-block .children { flex: 1; min-width: 0; }
.lirn-print .milkdown-list-item-block .children > p { margin: 0 0 0.25em; }
.lirn-print .milkdown-list-item-block .label-wrapper { flex: none; min-width: 1.2em; text-align: right; color: #52525b; }
.lirn-print .label.bullet::before { content: "•"; }
.lirn-print .label.checked, .lirn-print .label.unchecked {
  display: inline-block; width: 0.8em; height: 0.8em; border: 0.75pt solid #52525b; border-radius: 2pt; vertical-align: -0.1em;
}
.lirn-print .label.checked { background: #52525b; }
.print-file { font-size: 8pt; color: #a1a1aa; font-family: "Geist Variable", system-ui, sans-serif; }
.print-mark { display: flex; align-items: center; justify-content: center; gap: 4pt; color: #a1a1aa; }
.print-mark__lirn { display: inline-block; width: 10pt; height: 4pt; border-radius: 2pt; background: linear-gradient(90deg, #6366f1, #ec4899); }
.print-mark__wordmark { height: 7pt; width: auto; }
.print-stage { position: absolute; left: -20000px; top: 0; }
`;
