// Following links from one bridge document to another: the bridge registers
// the target and answers its token; the page then moves to it.
import { autoSaver, bridgeClient, isBridgeClientError, relativeLinkPath, type BridgeRegistration } from "../documents";
import { logWarn } from "../shared/log";
import { showBanner } from "../stores/banner";

export interface LinkDeps {
  token: string;
  navigate(token: string): void;
  client?: Pick<typeof bridgeClient, "wikilink" | "relativeLink">;
}

async function go(deps: LinkDeps, registration: BridgeRegistration): Promise<void> {
  if (registration.token === deps.token) return;
  await autoSaver.flush();
  deps.navigate(registration.token);
}

export async function followWikiLink(target: string, deps: LinkDeps): Promise<void> {
  try {
    await go(deps, await (deps.client ?? bridgeClient).wikilink(deps.token, target));
  } catch (error) {
    logWarn("wikilink open failed", error);
  }
}

// True when the target is a note link this page follows.
export function isFollowableRelativeLink(target: string): boolean {
  return relativeLinkPath(target, true) !== null;
}

export async function followRelativeLink(target: string, deps: LinkDeps): Promise<void> {
  try {
    await go(deps, await (deps.client ?? bridgeClient).relativeLink(deps.token, target));
  } catch (error) {
    if (isBridgeClientError(error) && error.kind === "linked-file-missing")
      showBanner("Linked file not found", target, { tone: "error" });
    else showBanner("Link unavailable", target, { tone: "error" });
    logWarn("failed to open bridge Markdown link", error);
  }
}

const WIKILINK = /\[\[([^\]|#]+)(?:#[^\]|]*)?(?:\|[^\]]*)?\]\]/g;

// The wiki link target under a text offset of a text node, if any.
export function wikiTargetAt(text: string, offset: number): string | null {
  for (const m of text.matchAll(WIKILINK)) {
    const start = m.index ?? 0;
    if (offset >= start && offset <= start + m[0].length) return m[1]!.trim();
  }
  return null;
}
