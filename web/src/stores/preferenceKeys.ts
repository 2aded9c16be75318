// Keys of the preferences whose features read and write them themselves.
import { readText } from "../shared/storage";

export const PREFERENCE_KEYS = {
  lastLaunchedVersion: "lirn-last-launched-version",
  whatsNewSeen: "lirn-whats-new-seen",
  whatsNewPending: "lirn-whats-new-pending",
  pdfExportFolder: "lirn-pdf-export-folder",
  browserTheme: "lirn-browser-theme",
  agentBridgeCardDismissed: "lirn.agentBridge.libraryStatus.dismissedState",
  longNoteBlocks: "lirn.longNoteBlocks",
  longNoteChunk: "lirn.longNoteChunk",
} as const;

// A number set by hand in the developer console, or the built-in value.
export function handSetNumber(key: string, fallback: number): number {
  const raw = readText(key);
  const n = raw === null ? NaN : Number(raw);
  return Number.isFinite(n) && n > 0 ? n : fallback;
}
