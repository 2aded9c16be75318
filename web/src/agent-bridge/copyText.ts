// Copies text: the native clipboard on the desktop (a web clipboard write
// after an awaited native call may have lost its user activation), then the
// web clipboard, then a hidden text area and the copy command.
import { invoke, isDesktopHost } from "../host/native";

export async function copyText(text: string): Promise<void> {
  let firstError: unknown;
  if (isDesktopHost()) {
    try {
      await invoke("copy_text_to_clipboard", { text });
      return;
    } catch (error) {
      firstError = error;
    }
  }
  try {
    if (!navigator.clipboard?.writeText) throw new Error("Clipboard is unavailable");
    await navigator.clipboard.writeText(text);
    return;
  } catch (error) {
    firstError ??= error;
  }
  if (copyWithTextArea(text)) return;
  if (firstError === undefined) throw new Error("Clipboard is unavailable");
  throw firstError instanceof Error ? firstError : new Error(String(firstError));
}

function copyWithTextArea(text: string): boolean {
  if (typeof document === "undefined" || !document.body) return false;
  const area = document.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.style.position = "fixed";
  area.style.left = "-10000px";
  area.style.top = "0";
  document.body.appendChild(area);
  try {
    area.select();
    return document.execCommand("copy");
  } catch {
    return false;
  } finally {
    area.remove();
  }
}
