// Keys of the preferences whose features read and write them themselves.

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
