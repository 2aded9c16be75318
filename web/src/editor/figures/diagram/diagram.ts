// Mermaid-syntax diagrams drawn synchronously as SVG markup, fitted to an
// available width. The renderer's output is cleaned before anyone inserts
// it inline: no scripts, no event handlers, no outside fetches.
import { renderMermaidSVG } from "beautiful-mermaid";
import DOMPurify from "dompurify";

const DIAGRAM_FONT_SIZE = 14;

export interface DiagramOptions {
  maxWidth?: number;
  // Measures text for layout; the renderer does its own measuring, so this
  // is accepted for callers that pass one and otherwise unused.
  measurer?: unknown;
  vertical?: boolean;
  // Prefix for ids inside the SVG, unique per render on one page.
  idPrefix?: string;
}

interface DiagramMarkup {
  svg: string;
  width: number;
  height: number;
}

export interface FittedDiagram extends DiagramMarkup {
  natural: number;
}

const HEADER = /^(\s*(?:graph|flowchart)[ \t]+)(LR|RL)\b/i;

// Flowcharts laid out left to right are turned top to bottom.
function verticalSource(source: string): string {
  return source.replace(HEADER, (_m, head: string) => `${head}TD`);
}

function dimensions(svg: string): { width: number; height: number } {
  const open = svg.match(/<svg\b[^>]*>/i)?.[0] ?? "";
  const attr = (name: string) => {
    const m = open.match(new RegExp(`\\s${name}="([\\d.]+)(?:px)?"`));
    return m ? parseFloat(m[1]!) : NaN;
  };
  let width = attr("width");
  let height = attr("height");
  const box = open.match(/viewBox="([^"]+)"/);
  if (box && (!isFinite(width) || !isFinite(height))) {
    const [, , w, h] = box[1]!
      .trim()
      .split(/[\s,]+/)
      .map(Number);
    if (!isFinite(width)) width = w ?? NaN;
    if (!isFinite(height)) height = h ?? NaN;
  }
  return { width: isFinite(width) ? width : 360, height: isFinite(height) ? height : 0 };
}

function prefixIds(svg: string, prefix: string): string {
  const ids = new Set<string>();
  for (const m of svg.matchAll(/\sid="([^"]+)"/g)) ids.add(m[1]!);
  if (!ids.size) return svg;
  let out = svg.replace(/\sid="([^"]+)"/g, (_m, id: string) => ` id="${prefix}${id}"`);
  out = out.replace(/url\(#([^)]+)\)/g, (m, id: string) => (ids.has(id) ? `url(#${prefix}${id})` : m));
  out = out.replace(/href="#([^"]+)"/g, (m, id: string) => (ids.has(id) ? `href="#${prefix}${id}"` : m));
  return out;
}

function cleanDiagramSvg(svg: string): string {
  // The renderer's style sheet may import web fonts; ours are local.
  const local = svg.replace(/@import\s+url\([^)]*\)[^;\n]*;?/g, "");
  return DOMPurify.sanitize(local, {
    USE_PROFILES: { svg: true, svgFilters: true },
    ADD_TAGS: ["style"],
    FORBID_TAGS: ["script", "foreignObject"],
  });
}

function renderDiagramMarkup(source: string, options: DiagramOptions = {}): DiagramMarkup {
  const text = options.vertical ? verticalSource(source) : source;
  const raw = renderMermaidSVG(text.trim(), {
    // The renderer quotes this name itself and adds its own fallbacks.
    font: "Geist Variable",
    transparent: true,
    bg: "var(--diagram-bg, #ffffff)",
    fg: "var(--diagram-fg, #27272a)",
  });
  let svg = cleanDiagramSvg(raw);
  if (!/<svg\b/i.test(svg)) throw new Error("The diagram could not be drawn safely.");
  if (options.idPrefix) svg = prefixIds(svg, options.idPrefix);
  return { svg, ...dimensions(svg) };
}

// Draws at natural size; when that is too wide, tries a vertical layout and
// keeps it unless it comes out as a narrow tower while the natural drawing
// scaled to 70% would fit.
export function renderDiagramToFit(source: string, available: number, options: DiagramOptions = {}): FittedDiagram {
  const natural = renderDiagramMarkup(source, options);
  const result = { ...natural, natural: natural.width };
  if (!(natural.width > available)) return result;
  let vertical: DiagramMarkup;
  try {
    vertical = renderDiagramMarkup(source, { ...options, maxWidth: available, vertical: true });
  } catch {
    return result;
  }
  const tower = vertical.width < available * 0.4 && vertical.height > vertical.width * 3;
  if (tower && natural.width * 0.7 <= available) return result;
  return { ...vertical, natural: natural.width };
}

let fontsLoading: Promise<void> | null = null;

// Loads the weights the diagrams use; resolves even when fonts fail.
export function loadDiagramFonts(): Promise<void> {
  if (fontsLoading) return fontsLoading;
  const fonts = typeof document !== "undefined" ? document.fonts : undefined;
  if (!fonts?.load) return (fontsLoading = Promise.resolve());
  fontsLoading = Promise.all([
    fonts.load(`400 ${DIAGRAM_FONT_SIZE}px "Geist Variable"`),
    fonts.load(`600 ${DIAGRAM_FONT_SIZE}px "Geist Variable"`),
  ]).then(
    () => undefined,
    () => undefined,
  );
  return fontsLoading;
}
