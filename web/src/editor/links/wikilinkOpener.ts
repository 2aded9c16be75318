// The seam through which a Ctrl+click on a wikilink opens its note: the
// workspace's own by default, another (the browser page's) when installed.
import { logWarn } from "../../shared/log";
import { openWikilinkTarget } from "./wikilinkTarget";

export type WikilinkOpener = (name: string, currentFile: string, workspacePath: string) => Promise<void>;

const defaultOpener: WikilinkOpener = openWikilinkTarget;
let opener: WikilinkOpener | null = defaultOpener;

export function setWikilinkOpener(next: WikilinkOpener | null): void {
  opener = next ?? defaultOpener;
}

export async function openWikilink(name: string, currentFile: string, workspacePath: string): Promise<void> {
  if (!opener) return;
  try {
    await opener(name, currentFile, workspacePath);
  } catch (error) {
    logWarn("wikilink open failed", error);
  }
}

// The wikilink target ("name" of "[[name|label]]" or "[[name#part]]") around
// an offset of a block's text.
export function wikilinkAt(text: string, offset: number): string | null {
  const re = /\[\[([^\]\n|]+?)(?:\|[^\]\n]*)?\]\]/g;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    if (offset >= m.index && offset <= m.index + m[0].length) {
      const name = m[1]!.split("#")[0]!.trim();
      return name === "" ? null : name;
    }
    if (m.index > offset) break;
  }
  return null;
}
