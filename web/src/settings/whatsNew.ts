// When What's New shows at launch, and the web changelog.
import { getVersion } from "../host/app";
import { opener } from "../host/opener";
import { isDesktopHost } from "../host/native";
import { logWarn } from "../shared/log";
import { readStorage, writeStorage, removeStorage } from "./storage";
import { releaseNoteFor } from "./releaseNotes";

export const LAST_LAUNCHED_KEY = "lirn-last-launched-version";
export const SEEN_KEY = "lirn-whats-new-seen";
export const PENDING_KEY = "lirn-whats-new-pending";
const EARLIER_DATA_KEYS = ["lirn-workspace-library-v1", "lirn-global-recent-files-v1"];

// The maker's site; only the path and fragment are fixed.
const CHANGELOG_SITE = "https://lirn.example";

// Dotted whole numbers; what follows the first "-" is ignored.
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) =>
    v
      .split("-")[0]!
      .split(".")
      .map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d < 0 ? -1 : 1;
  }
  return 0;
}

// Records this launch and says whether What's New opens.
export function whatsNewDueAtLaunch(version: string): boolean {
  const last = readStorage(LAST_LAUNCHED_KEY);
  const seen = readStorage(SEEN_KEY);
  const earlierData = EARLIER_DATA_KEYS.some((k) => readStorage(k) !== null);
  const hasEntry = releaseNoteFor(version) !== undefined;
  writeStorage(LAST_LAUNCHED_KEY, version);
  const due = hasEntry && seen !== version && (last !== null ? compareVersions(last, version) < 0 : earlierData);
  if (due) {
    writeStorage(PENDING_KEY, version);
    return true;
  }
  return hasEntry && readStorage(PENDING_KEY) === version && seen !== version;
}

export function markWhatsNewSeen(version: string): void {
  writeStorage(SEEN_KEY, version);
  removeStorage(PENDING_KEY);
}

const changelogUrl = (version: string | null) =>
  `${CHANGELOG_SITE}/changelog/desktop${version ? `#desktop-${version}` : ""}`;

export async function openChangelog(version: string | null): Promise<void> {
  const url = changelogUrl(version);
  try {
    if (!isDesktopHost()) throw new Error("no opener");
    await opener.openUrl(url);
  } catch (error) {
    if (isDesktopHost()) logWarn("opening the changelog failed", error);
    window.open(url, "_blank", "noopener,noreferrer");
  }
}

export { getVersion };
