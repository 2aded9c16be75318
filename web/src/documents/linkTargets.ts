// What a link's destination is: how a typed one is stored, and whether a
// click can follow it.
import { relativeLinkPath } from "./links";

const DOMAIN = /^[a-z0-9-]+(?:\.[a-z0-9-]+)+(?:[/?#].*)?$/i;
// "plan.md" reads like a domain but names a note beside this one.
const NOTE_FILE = /^[^/?#]*\.(?:md|markdown|mdown|mkd|txt)(?:[?#].*)?$/i;
const isDomain = (text: string) => DOMAIN.test(text) && !NOTE_FILE.test(text);
const WEB_SCHEME = /^(?:https?|mailto):/i;
// The schemes handed to the system opener; every other scheme is plain text.
const EXTERNAL = /^(?:https?|mailto|tel):/i;

// A selection that reads as a link, to seed the link editor with.
export function looksLikeLink(text: string): boolean {
  return text !== "" && !/\s/.test(text) && (WEB_SCHEME.test(text) || isDomain(text));
}

// The destination as stored: a bare domain gets "https://"; empty is none;
// anything else (a workspace path) stays as typed.
export function normalizeLink(href: string): string | null {
  const h = href.trim();
  if (h === "") return null;
  if (WEB_SCHEME.test(h)) return h;
  if (isDomain(h)) return `https://${h}`;
  return h;
}

export const isExternalLink = (href: string): boolean => EXTERNAL.test(href.trim());

export const isAnchorLink = (href: string): boolean => /^#./.test(href.trim());

// External links, and relative note links of a note on disk, can be followed.
export function canFollowLink(href: string, currentFile: string): boolean {
  if (isExternalLink(href)) return true;
  return currentFile !== "" && relativeLinkPath(href) !== null;
}
