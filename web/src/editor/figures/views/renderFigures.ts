// Drawing of each figure kind into an element.
import katex from "katex";
import { renderDiagramToFit } from "../diagram/diagram";
import { checkSvg, SVG_MESSAGES, svgDataUrl, svgLabel } from "../svg/svgCheck";

export function renderMath(value: string, into: HTMLElement, display: boolean, throwOnError = false): void {
  katex.render(value, into, { throwOnError, strict: false, displayMode: display, errorColor: "var(--text-error)" });
}

let diagramCounter = 0;

function contentScale(of: HTMLElement): number {
  const raw = getComputedStyle(of).getPropertyValue("--content-scale").trim();
  const n = parseFloat(raw);
  return isFinite(n) && n > 0 ? n : 1;
}

export interface DrawnDiagram {
  natural: number;
}

// Draws a diagram fitted to `width` CSS pixels; throws on a bad source.
export function renderDiagramInto(source: string, into: HTMLElement, width: number): DrawnDiagram {
  const scale = contentScale(into.isConnected ? into : document.documentElement);
  const available = width > 0 ? width / scale : 624;
  const fit = renderDiagramToFit(source, available, { idPrefix: `lirn-diagram-${++diagramCounter}-` });
  const holder = document.createElement("div");
  holder.innerHTML = fit.svg;
  const svg = holder.querySelector("svg");
  if (!svg) throw new Error("The diagram could not be drawn.");
  const box = svg
    .getAttribute("viewBox")
    ?.trim()
    .split(/[\s,]+/)
    .map(Number);
  const w = box && box.length === 4 && box[2]! > 0 ? box[2]! : 360;
  svg.classList.add("lirn-mermaid__svg");
  svg.removeAttribute("height");
  svg.style.width = `min(100%, ${w * scale}px)`;
  svg.style.maxWidth = "none";
  svg.style.height = "auto";
  if (!/^\s*pie\b/i.test(source)) svg.style.minWidth = `${0.7 * w * scale}px`;
  into.replaceChildren(svg);
  return { natural: fit.natural };
}

export interface SvgDrawn {
  label: string;
  error: string | null;
}

// Draws an SVG block's preview image, or its message.
export function renderSvgInto(source: string, into: HTMLElement): SvgDrawn {
  const check = checkSvg(source);
  const label = svgLabel(check);
  if (check.status !== "ok") {
    const message = document.createElement("div");
    message.className = "lirn-svg__message";
    message.textContent = SVG_MESSAGES[check.status];
    into.replaceChildren(message);
    return { label, error: SVG_MESSAGES[check.status] };
  }
  const img = document.createElement("img");
  img.className = "lirn-svg__img";
  img.alt = "SVG preview";
  img.draggable = false;
  img.width = check.width;
  img.height = check.height;
  img.src = svgDataUrl(check.markup);
  img.addEventListener("error", () => {
    const message = document.createElement("div");
    message.className = "lirn-svg__message";
    message.textContent = SVG_MESSAGES.malformed;
    img.replaceWith(message);
  });
  into.replaceChildren(img);
  return { label, error: null };
}
