// Following a link from a note: web links through the system opener, note
// links in a tab, "#heading" to that heading of the note itself.
import type { EditorView } from "@milkdown/kit/prose/view";
import { autoSaver } from "../../documents/autoSaver";
import { openLinkedFile, openWebLink } from "../../documents/links";
import { isDesktopHost } from "../../host/native";
import { logWarn } from "../../shared/log";
import { canFollowLink, isAnchorLink, isExternalLink } from "../../documents/linkTargets";

// How a page other than the desktop's follows note links (the browser
// document page follows them through the bridge).
export interface LinkFollower {
  canFollow(href: string): boolean;
  follow(href: string): Promise<void>;
}

let follower: LinkFollower | null = null;

export function setLinkFollower(next: LinkFollower | null): void {
  follower = next;
}

export function isFollowable(href: string, currentFile: string): boolean {
  if (isExternalLink(href)) return true;
  return follower ? follower.canFollow(href) : canFollowLink(href, currentFile);
}

// In a browser: mail links through the page location, others in a new tab
// without an opener; when the tab is blocked, the page itself goes there
// after pending saves are written.
async function openInBrowser(href: string): Promise<void> {
  const url = href.trim();
  if (/^mailto:/i.test(url)) {
    window.location.href = url;
    return;
  }
  const tab = window.open(url, "_blank", "noopener,noreferrer");
  if (tab) return;
  await autoSaver.flush();
  window.location.href = url;
}

// A heading's anchor, the way Markdown renderers name them.
function headingSlug(text: string): string {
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
    if (isExternalLink(href)) {
      if (isDesktopHost()) await openWebLink(href);
      else await openInBrowser(href);
      return true;
    }
    if (follower) {
      if (!follower.canFollow(href)) return false;
      await follower.follow(href);
      return true;
    }
    return await openLinkedFile(href, currentFile);
  } catch (error) {
    logWarn("failed to open local Markdown link", error);
    return false;
  }
}
