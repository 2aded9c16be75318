// Images of a bridge document are served by the bridge, which resolves each
// reference against the note's folder: a relative source in the editor is
// pointed at the document's asset route.
import { bridgeAssetUrl } from "../documents";

const ORIGINAL = "data-lirn-src";

export const isRelativeImageSource = (src: string): boolean =>
  src !== "" && !src.startsWith("/") && !src.startsWith("#") && !/^[A-Za-z][A-Za-z0-9+.-]*:/.test(src);

function point(img: HTMLImageElement, token: string) {
  const src = img.getAttribute("src") ?? "";
  if (!isRelativeImageSource(src)) return;
  img.setAttribute(ORIGINAL, src);
  img.setAttribute("src", bridgeAssetUrl(token, src));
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
