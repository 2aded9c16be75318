// A code block as HTML: highlighted runs, wide characters marked, and the
// room for the language label at the end of the first line.
import { findLanguage } from "../figures/code/codeLanguages";
import { codeRuns } from "../figures/code/codeRuns";
import { escapeAttr, escapeText } from "./escape";

export function renderCodeBlockHtml(code: string, language: string): string {
  const info = language.trim();
  const label = info ? (findLanguage(info)?.label ?? info) : "";
  const labelAttr = label ? ` data-language-label="${escapeAttr(label)}"` : "";
  const room = label ? `<span class="code-label-room"${labelAttr}></span>` : "";
  const lineEnd = code.indexOf("\n");
  let html = "";
  let offset = 0;
  let roomPlaced = !room;
  for (const run of codeRuns(code, info)) {
    if (!run.text) continue;
    let text = run.text;
    // The label room goes where the first line ends.
    if (!roomPlaced && lineEnd >= 0 && offset + text.length > lineEnd) {
      const cut = lineEnd - offset;
      html += wrap(text.slice(0, cut), run.classes) + room;
      roomPlaced = true;
      text = text.slice(cut);
      offset += cut;
    }
    html += wrap(text, run.classes);
    offset += text.length;
  }
  if (!roomPlaced) html += room;
  const lang = info ? ` data-language="${escapeAttr(info)}"` : "";
  return `<pre class="code-block"${lang}${labelAttr}><code>${html}</code></pre>`;
}

function wrap(text: string, classes: string[]): string {
  if (!text) return "";
  return classes.length
    ? `<span class="${escapeAttr(classes.join(" "))}">${escapeText(text)}</span>`
    : escapeText(text);
}
