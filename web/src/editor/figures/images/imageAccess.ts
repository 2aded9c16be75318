// The asset scheme serves only folders the native side has allowed: before a
// note's first local image loads, the note asks for its workspace (or its own
// folder) once. The native side checks that the note is a real document.
import { invoke } from "../../../host/native";
import { logWarn } from "../../../shared/log";

const asked = new Map<string, Promise<void>>();

export function allowDocumentImages(documentPath: string, workspacePath: string | null): Promise<void> {
  const key = `${workspacePath ?? ""}\n${documentPath}`;
  let pending = asked.get(key);
  if (!pending) {
    pending = invoke<string>("allow_document_assets", {
      documentPath,
      workspacePath,
    }).then(
      () => undefined,
      (error: unknown) => {
        // Asked again next time: the note may have been saved since.
        asked.delete(key);
        logWarn("local images of this note cannot load:", error);
      },
    );
    asked.set(key, pending);
  }
  return pending;
}
