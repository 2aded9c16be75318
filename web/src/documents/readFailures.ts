// What a failed read of a document tells the user.
import { isHostError } from "../host/native";
import { isBridgeClientError } from "./bridgeClient";

// The file is there, but holds no UTF-8 text (a picture under a note's name,
// another encoding): reopening it will not help.
const isNotTextError = (error: unknown): boolean =>
  (isHostError(error) || isBridgeClientError(error)) && error.kind === "not-text";

export function readFailureHint(error: unknown): string {
  return isNotTextError(error)
    ? "It isn't UTF-8 text, so Lirn can't show it. Close the tab or open it in another app."
    : "It may have been moved or deleted. Close the tab or reopen it from the sidebar.";
}
