// Documents the native side queued for this window (command line, a second
// launch, refused file links): as an event while we listen, else as the
// answer of opened_documents_ready, never both.
import { invoke, isDesktopHost, listen, windowLabel, type Unlisten } from "../host/native";
import { logWarn } from "../shared/log";
import { openDocuments } from "./openDocuments";

const OPEN_DOCUMENTS_EVENT = "native:open-documents";

let listening: Unlisten | null = null;

const pathsOf = (payload: unknown): string[] =>
  Array.isArray(payload) ? payload.filter((p): p is string => typeof p === "string") : [];

export async function startNativeDocumentHandover(): Promise<void> {
  if (listening || !isDesktopHost() || windowLabel() !== "main") return;
  try {
    listening = listen<unknown>(OPEN_DOCUMENTS_EVENT, (payload) => void openDocuments(pathsOf(payload)));
    const queued = await invoke<unknown>("opened_documents_ready");
    const paths = pathsOf(queued);
    if (paths.length > 0) await openDocuments(paths);
  } catch (error) {
    logWarn("native document listener unavailable:", error);
    listening?.();
    listening = null;
  }
}
