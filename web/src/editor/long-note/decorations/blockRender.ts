// Draws the body of a math or diagram block. Diagrams show a placeholder
// until the shared diagram renderer draws them here.
import katex from "katex";

export type BlockKind = "math" | "mermaid" | "svg";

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
    outer.innerHTML = katex.renderToString(body, { displayMode: true, throwOnError: false, strict: false });
    return outer;
  }
  outer.className = kind === "svg" ? "lirn-svg" : "lirn-mermaid";
  if (kind === "svg") outer.setAttribute("role", "group");
  const pre = document.createElement("pre");
  pre.className = `lirn-${kind}__source`;
  pre.textContent = body;
  outer.appendChild(pre);
  return outer;
}
