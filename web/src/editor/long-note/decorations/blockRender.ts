// Draws the body of a math or diagram block: math as display KaTeX, a
// diagram fitted to the block width, an SVG through the checked SVG view.
import katex from "katex";
import { renderDiagramInto, renderSvgInto } from "../../figures/views/renderFigures";

export type BlockKind = "math" | "mermaid" | "svg";

const DIAGRAM_WIDTH = 624;

const PLACEHOLDER: Record<BlockKind, [string, string]> = {
  math: ["lirn-math lirn-math--block", "Math block — click to edit"],
  mermaid: ["lirn-mermaid", "Mermaid diagram — click to edit"],
  svg: ["lirn-svg", "SVG block — click to edit"],
};

export function renderBlockBody(kind: BlockKind, body: string): HTMLElement {
  const outer = document.createElement("div");
  if (body.trim() === "") {
    const [cls, text] = PLACEHOLDER[kind];
    outer.className = cls;
    const p = document.createElement("div");
    p.className = `lirn-${kind}__placeholder`;
    p.textContent = text;
    if (kind === "svg") outer.setAttribute("aria-label", "Empty SVG block");
    outer.appendChild(p);
    return outer;
  }
  if (kind === "math") {
    outer.className = "lirn-math lirn-math--block";
    try {
      outer.innerHTML = katex.renderToString(body, { displayMode: true, throwOnError: true, strict: false });
    } catch {
      const pre = document.createElement("pre");
      pre.textContent = body;
      outer.replaceChildren(pre);
    }
    return outer;
  }
  if (kind === "svg") {
    outer.className = "lirn-svg";
    outer.setAttribute("role", "group");
    const drawn = renderSvgInto(body, outer);
    outer.setAttribute("aria-label", drawn.label);
    return outer;
  }
  outer.className = "lirn-mermaid";
  try {
    renderDiagramInto(body, outer, DIAGRAM_WIDTH);
  } catch (error) {
    outer.classList.add("lirn-mermaid--error");
    const source = document.createElement("pre");
    source.className = "lirn-mermaid__error-source";
    source.textContent = body;
    outer.replaceChildren(source);
    const message = error instanceof Error ? error.message.split("\n")[0] : "";
    if (message) {
      const line = document.createElement("div");
      line.className = "lirn-mermaid__error-message";
      line.textContent = message;
      outer.appendChild(line);
    }
  }
  return outer;
}
