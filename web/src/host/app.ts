import { invoke, isDesktopHost } from "./native";

// The program's version; null when it cannot be read (off the desktop too).
export async function getVersion(): Promise<string | null> {
  if (!isDesktopHost()) return null;
  try {
    const v = await invoke<unknown>("plugin:app|version");
    return typeof v === "string" && v ? v : null;
  } catch {
    return null;
  }
}
