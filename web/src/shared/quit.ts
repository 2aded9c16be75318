// The quit handshake: save everything, then tell the native side.
import { invoke, isDesktopHost, listen } from "../host/native";
import { logWarn } from "./log";

const PREPARE_QUIT_EVENT = "lirn://prepare-quit";

// Steps other modules add, run in this order: settle merge reviews, make the
// rich editor emit its text, flush pending saves.
export const quitSteps: {
  settleReviews: (() => Promise<void> | void)[];
  emitEditors: (() => void)[];
  flushSaves: (() => Promise<void>)[];
} = {
  settleReviews: [],
  emitEditors: [],
  flushSaves: [],
};

export async function prepareForQuit(): Promise<void> {
  try {
    for (const step of quitSteps.settleReviews) await step();
    for (const step of quitSteps.emitEditors) step();
    for (const step of quitSteps.flushSaves) await step();
  } catch (error) {
    logWarn("saving before quit failed", error);
  }
  try {
    await invoke("quit_ready");
  } catch (error) {
    logWarn("quit_ready failed:", error);
  }
}

// The print page never answers: the native gate counts only other windows.
export function registerQuitListener(pathname: string): (() => void) | null {
  if (!isDesktopHost() || pathname.startsWith("/print")) return null;
  const unlisten = listen(PREPARE_QUIT_EVENT, () => void prepareForQuit());
  window.addEventListener("unload", unlisten, { once: true });
  return unlisten;
}
