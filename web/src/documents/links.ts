// Following links inside a note: relative links to other notes open in a
// tab; web links open in the system browser.
import { invoke } from "../host/native";
import { opener } from "../host/opener";
import { logWarn } from "../shared/log";
import { normalizePath, parentPath } from "../shared/paths";
import { showBanner } from "../stores/banner";
import { openDocument } from "./openDocuments";

const DESKTOP_EXTENSIONS = ["md", "markdown", "mdown", "mkd", "txt"];
const BROWSER_EXTENSIONS = ["md", "markdown", "mdown"];

// The decoded path part of a relative note link, or null when the target is
// not one.
export function relativeLinkPath(target: string, forBrowser = false): string | null {
  const t = target.trim();
  if (t === "" || t.startsWith("#") || t.startsWith("/") || t.startsWith("\\")) return null;
  if (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(t)) return null;
  const part = t.split(/[?#]/)[0] ?? "";
  let decoded: string;
  try {
    decoded = decodeURIComponent(part);
  } catch {
    return null;
  }
  if (decoded === "" || decoded.includes("\0") || decoded.startsWith("/") || decoded.startsWith("\\")) return null;
  const dot = decoded.lastIndexOf(".");
  const ext = dot >= 0 ? decoded.slice(dot + 1).toLowerCase() : "";
  if (!(forBrowser ? BROWSER_EXTENSIONS : DESKTOP_EXTENSIONS).includes(ext)) return null;
  return decoded;
}

// The link's path against the current file's folder, "." and ".." removed.
export function resolveAgainst(currentFile: string, relative: string): string {
  const segments = parentPath(currentFile)
    .split("/")
    .filter((s) => s !== "");
  for (const segment of relative.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") segments.pop();
    else segments.push(segment);
  }
  return "/" + segments.join("/");
}

// The schemes the system opener takes; every other scheme stays text.
const isWebLink = (target: string) => /^(https?|mailto|tel):/i.test(target.trim());

export async function openWebLink(url: string): Promise<void> {
  try {
    await opener.openUrl(url.trim());
  } catch (error) {
    logWarn("failed to open external link", error);
  }
}

// True when the link was one this handles.
export async function openLinkedFile(target: string, currentFile: string): Promise<boolean> {
  if (isWebLink(target)) {
    await openWebLink(target);
    return true;
  }
  const relative = relativeLinkPath(target);
  if (relative === null) return false;
  const targetPath = resolveAgainst(currentFile, relative);
  try {
    const resolved = await invoke<string | null>("resolve_markdown_link", { targetPath });
    if (resolved === null || resolved === undefined) {
      showBanner("Linked file not found", target, { tone: "error" });
      return true;
    }
    if (normalizePath(resolved) !== normalizePath(currentFile)) await openDocument(resolved);
  } catch (error) {
    logWarn("failed to open local Markdown link", error);
    showBanner("Link unavailable", target, { tone: "error" });
  }
  return true;
}
