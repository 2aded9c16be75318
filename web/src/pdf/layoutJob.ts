// Lays an export job out into pages inside the print window.
import { displayNameOf } from "../shared/fileKinds";
import { lastPathSegment, parentPath } from "../shared/paths";
import { splitFrontMatter } from "./frontMatter";
import { NO_TRACE, type LayoutTrace } from "./layoutTrace";
import { clearPagination, paginate, type PaperName } from "./pagination";
import { cleanPrintContent, footerElements, insertProperties, measureAndAdjust, wrapArrows } from "./printDocument";
import { PRINT_STYLESHEET } from "./printStyles";
import { renderPrintHtml } from "./renderPrintHtml";

export interface ExportJob {
  markdown: string;
  filePath: string;
  workspacePath: string;
  paper: PaperName;
  // Set by the native side when it traces the export.
  trace?: boolean;
}

export const DRAW_TIMEOUT_MS = 20_000;
const TOO_LONG_TO_DRAW = "The note took too long to draw for the PDF.";
const DID_NOT_RENDER = "The note did not render.";

const MM = 96 / 25.4;
// The text block: the paper less 20 mm at each side, 22 mm above and 20 mm below.
function textBlock(paper: PaperName): { width: number; height: number } {
  return paper === "letter"
    ? { width: (215.9 - 40) * MM, height: (279.4 - 42) * MM }
    : { width: 170 * MM, height: 255 * MM };
}

// A hidden window runs no animation frames and slows its timers down: the
// paginator's queue runs on message-channel tasks, which are neither.
export function runFramesOnTimers(win: Window = window): void {
  const channel = new MessageChannel();
  const waiting = new Map<number, FrameRequestCallback>();
  let next = 1;
  channel.port1.onmessage = (event: MessageEvent<number>) => {
    const callback = waiting.get(event.data);
    waiting.delete(event.data);
    callback?.(win.performance.now());
  };
  win.requestAnimationFrame = (callback: FrameRequestCallback) => {
    const id = next++;
    waiting.set(id, callback);
    channel.port2.postMessage(id);
    return id;
  };
  win.cancelAnimationFrame = (id: number) => void waiting.delete(id);
}

function assetUrl(path: string): string {
  return "asset://localhost/" + path.split("/").map(encodeURIComponent).join("/").replace(/^\/+/, "");
}

// Image targets written in the note: web and data URLs stay, local paths
// (absolute, or relative to the note's folder) go through the asset scheme.
function imageResolver(filePath: string): (src: string) => string {
  const folder = parentPath(filePath);
  return (src) => {
    if (/^(https?:|data:|asset:)/i.test(src)) return src;
    let path: string;
    try {
      path = decodeURIComponent(src);
    } catch {
      path = src;
    }
    if (!path.startsWith("/")) path = `${folder}/${path}`;
    const parts: string[] = [];
    for (const segment of path.split("/")) {
      if (segment === "" || segment === ".") continue;
      if (segment === "..") parts.pop();
      else parts.push(segment);
    }
    return assetUrl("/" + parts.join("/"));
  };
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function waitForRendering(stage: HTMLElement, limitMs: number, trace: LayoutTrace): Promise<void> {
  const until = Date.now() + limitMs;
  const fonts = (document as Document & { fonts?: { ready: Promise<unknown> } }).fonts;
  if (fonts) await Promise.race([fonts.ready, sleep(limitMs)]);
  trace.mark("fonts ready");
  for (;;) {
    const images = Array.from(stage.querySelectorAll("img"));
    images.forEach((img) => {
      if (img.loading === "lazy") img.loading = "eager";
    });
    const pendingImage = images.some((img) => !img.getAttribute("src") || !img.complete);
    const pendingDiagram = Array.from(stage.querySelectorAll(".lirn-mermaid")).some(
      (d) => !d.querySelector("svg") && !d.classList.contains("is-error") && !d.querySelector(".placeholder"),
    );
    if (!pendingImage && !pendingDiagram) return;
    if (Date.now() > until) throw new Error(TOO_LONG_TO_DRAW);
    await sleep(50);
  }
}

function markDocument(): void {
  const root = document.documentElement;
  root.setAttribute("data-theme", "light");
  root.classList.add("lirn-print-document");
  if (!document.getElementById("lirn-print-style")) {
    const style = document.createElement("style");
    style.id = "lirn-print-style";
    style.textContent = PRINT_STYLESHEET;
    document.head.appendChild(style);
  }
}

// The number of pages the note came to.
export async function layoutJob(
  job: ExportJob,
  container: HTMLElement,
  drawLimitMs = DRAW_TIMEOUT_MS,
  trace: LayoutTrace = NO_TRACE,
): Promise<number> {
  // The page serves one job after another: the last job's pages go first.
  clearPagination(container);
  markDocument();
  // The print's title, which the PDF keeps as its Title.
  document.title = displayNameOf(lastPathSegment(job.filePath)) || "Untitled";
  const block = textBlock(job.paper);
  const stage = document.createElement("div");
  stage.className = "lirn-print lirn-prose print-stage";
  stage.style.width = `${block.width}px`;
  document.body.appendChild(stage);
  try {
    const { frontMatter, body } = splitFrontMatter(job.markdown);
    const rendered = document.createElement("div");
    rendered.className = "lirn-print-render";
    const html = renderPrintHtml(body, { resolveImage: imageResolver(job.filePath) });
    trace.mark("read");
    rendered.innerHTML = html;
    stage.appendChild(rendered);
    trace.mark("rendered");
    await waitForRendering(stage, drawLimitMs, trace);
    trace.mark("drawn");
    const source = stage.querySelector(".lirn-print-render");
    if (!source) throw new Error(DID_NOT_RENDER);

    // The rendered nodes move over as they are: no second parse, and the
    // images and diagrams stay drawn.
    const print = document.createElement("div");
    print.className = "lirn-print lirn-prose ProseMirror";
    print.append(...Array.from(source.childNodes));
    cleanPrintContent(print);
    insertProperties(print, frontMatter);
    print.prepend(...footerElements(lastPathSegment(job.filePath) || "Untitled"));
    wrapArrows(print);
    stage.replaceChildren(print);
    trace.mark("cleaned");
    const geometry = measureAndAdjust(print, block.width, block.height);
    trace.mark("measured");
    // Detached: the paginator rebuilds a continued element's ancestors up to
    // the top, and the off-screen stage must not be one of them.
    print.remove();
    stage.remove();
    return await paginate(print, job.paper, container, geometry, trace);
  } finally {
    stage.remove();
  }
}
