// Following a link from a note: web links through the system opener, note
// links in a tab, "#heading" to that heading of the note itself.
import type { EditorView } from "@milkdown/kit/prose/view";
import { openLinkedFile } from "../../documents/links";
import { logWarn } from "../../shared/log";
import { isAnchorLink } from "./linkTargets";

// A heading's anchor, the way Markdown renderers name them.
export function headingSlug(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{N}\s_-]/gu, "")
    .replace(/\s/g, "-");
}

// The document position of the heading an anchor names, or null.
export function headingForAnchor(view: EditorView, href: string): number | null {
  let wanted: string;
  try {
    wanted = decodeURIComponent(href.trim().slice(1)).toLowerCase();
  } catch {
    return null;
  }
  let found: number | null = null;
  view.state.doc.forEach((node, offset) => {
    if (found === null && node.type.name === "heading" && headingSlug(node.textContent) === wanted) found = offset;
  });
  return found;
}

function scrollToHeading(view: EditorView, pos: number): void {
  const dom = view.nodeDOM(pos);
  if (dom instanceof HTMLElement) dom.scrollIntoView({ block: "start", behavior: "smooth" });
}

// True when the link was followed (or its failure shown).
export async function followLink(href: string, currentFile: string, view?: EditorView): Promise<boolean> {
  if (isAnchorLink(href)) {
    const pos = view ? headingForAnchor(view, href) : null;
    if (view && pos !== null) scrollToHeading(view, pos);
    return pos !== null;
  }
  try {
    return await openLinkedFile(href, currentFile);
  } catch (error) {
    logWarn("failed to open local Markdown link", error);
    return false;
  }
}
