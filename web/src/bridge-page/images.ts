// Images of a bridge document are served by the bridge, which resolves each
// reference against the note's folder: a relative source in the editor is
// pointed at the document's asset route.
import { bridgeAssetUrl } from "../documents";
import { setPageImageSource } from "../editor/figures/images/imageView";

const ORIGINAL = "data-lirn-src";

const isRelativeImageSource = (src: string): boolean =>
  src !== "" && !src.startsWith("/") && !src.startsWith("#") && !/^[A-Za-z][A-Za-z0-9+.-]*:/.test(src);

function point(img: HTMLImageElement, token: string) {
  const src = img.getAttribute("src") ?? "";
  if (!isRelativeImageSource(src)) return;
  img.setAttribute(ORIGINAL, src);
  img.setAttribute("src", bridgeAssetUrl(token, src));
}

// The editor's image views load a note's relative images from the bridge.
export function serveImagesFromBridge(token: string): void {
  setPageImageSource((src) => (isRelativeImageSource(src) ? bridgeAssetUrl(token, src) : null));
}

export function pointImagesAtBridge(root: HTMLElement, token: string): () => void {
  root.querySelectorAll("img").forEach((img) => point(img, token));
  const observer = new MutationObserver((mutations) => {
    for (const m of mutations) {
      if (m.type === "attributes" && m.target instanceof HTMLImageElement) point(m.target, token);
      m.addedNodes.forEach((node) => {
        if (node instanceof HTMLImageElement) point(node, token);
        else if (node instanceof HTMLElement) node.querySelectorAll("img").forEach((img) => point(img, token));
      });
    }
  });
  observer.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ["src"] });
  return () => observer.disconnect();
}
