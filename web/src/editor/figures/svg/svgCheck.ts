// Checks and cleans the source of an SVG block: parsed as SVG, cleaned of
// scripts, styles, foreign content and outside references, and sized.
import DOMPurify from "dompurify";

export type SvgStatus = "ok" | "empty" | "malformed" | "no-svg-root" | "sanitized-empty";

export interface SvgCheck {
  status: SvgStatus;
  // The cleaned markup (for "ok").
  markup: string;
  // Cleaning removed elements or attributes.
  removed: boolean;
  width: number;
  height: number;
}

const MIN_SIDE = 8;
const MAX_SIDE = 2000;
const DEFAULT_SIZE = { width: 320, height: 240 };
const SVG_NS = "http://www.w3.org/2000/svg";

function parse(text: string): Element | "malformed" {
  const doc = new DOMParser().parseFromString(text, "image/svg+xml");
  if (doc.getElementsByTagName("parsererror").length) return "malformed";
  return doc.documentElement;
}

function pixels(value: string | null): number | null {
  const m = value?.trim().match(/^(\d+(?:\.\d+)?|\.\d+)(?:px)?$/);
  return m ? parseFloat(m[1]!) : null;
}

function svgSize(root: Element): { width: number; height: number } {
  let width = pixels(root.getAttribute("width"));
  let height = pixels(root.getAttribute("height"));
  const box = root
    .getAttribute("viewBox")
    ?.trim()
    .split(/[\s,]+/)
    .map(Number);
  const boxW = box && box.length === 4 && box[2]! > 0 ? box[2]! : null;
  const boxH = box && box.length === 4 && box[3]! > 0 ? box[3]! : null;
  if (boxW && boxH) {
    if (width === null && height === null) {
      width = boxW;
      height = boxH;
    } else if (width === null) width = (height! * boxW) / boxH;
    else if (height === null) height = (width * boxH) / boxW;
  }
  if (width === null && height === null) return { ...DEFAULT_SIZE };
  if (width === null) width = height;
  if (height === null) height = width;
  let w = width!;
  let h = height!;
  const small = Math.min(w, h);
  if (small < MIN_SIDE && small > 0) {
    w *= MIN_SIDE / small;
    h *= MIN_SIDE / small;
  }
  const large = Math.max(w, h);
  if (large > MAX_SIDE) {
    w *= MAX_SIDE / large;
    h *= MAX_SIDE / large;
  }
  return { width: Math.max(1, Math.round(w)), height: Math.max(1, Math.round(h)) };
}

export function checkSvg(source: string): SvgCheck {
  const none = { markup: "", removed: false, ...DEFAULT_SIZE };
  const text = source.trim();
  if (!text) return { status: "empty", ...none };
  const root = parse(text);
  if (root === "malformed") return { status: "malformed", ...none };
  if (root.localName !== "svg") return { status: "no-svg-root", ...none };

  const purify = DOMPurify();
  purify.addHook("uponSanitizeAttribute", (_node, data) => {
    const name = data.attrName.toLowerCase();
    if ((name === "href" || name.endsWith(":href")) && !data.attrValue.trim().startsWith("#")) data.keepAttr = false;
  });
  let cleaned = purify.sanitize(text, {
    USE_PROFILES: { svg: true, svgFilters: true },
    FORBID_TAGS: ["foreignObject", "style", "script"],
  }) as string;
  // Not counted: the parse wrapper's own body, and namespace declarations
  // (put back below).
  const removed = purify.removed.some((r) =>
    "element" in r ? r.element.nodeName !== "BODY" : !(r.attribute && /^xmlns(:|$)/i.test(r.attribute.name)),
  );
  if (cleaned && !/^\s*<svg[^>]*\sxmlns=/i.test(cleaned))
    cleaned = cleaned.replace(/^\s*<svg\b/i, `<svg xmlns="${SVG_NS}"`);
  const again = cleaned ? parse(cleaned) : "malformed";
  if (again === "malformed" || again.localName !== "svg") return { status: "sanitized-empty", ...none, removed };
  return { status: "ok", markup: cleaned, removed, ...svgSize(again) };
}

export const svgDataUrl = (markup: string) => "data:image/svg+xml," + encodeURIComponent(markup);

export const SVG_MESSAGES: Record<Exclude<SvgStatus, "ok">, string> = {
  empty: "Empty SVG — click to edit",
  malformed: "Invalid SVG — not well-formed XML. Click to edit.",
  "no-svg-root": "Not an <svg> element. Click to edit.",
  "sanitized-empty": "This SVG could not be safely rendered. Click to edit.",
};

export function svgLabel(check: SvgCheck): string {
  if (check.status === "ok") return check.removed ? "SVG block (unsafe content removed)" : "SVG block";
  if (check.status === "empty") return "Empty SVG block";
  return "Invalid SVG block";
}
