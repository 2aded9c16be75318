import { currentWindow } from "../host/window";
import { isDesktopHost } from "../host/native";
import { lastPathSegment } from "../shared/paths";

function windowTitleFor(workspacePath: string): string {
  return workspacePath ? `${lastPathSegment(workspacePath)} — Lirn` : "Lirn";
}

export async function setWindowTitle(workspacePath: string): Promise<void> {
  const title = windowTitleFor(workspacePath);
  if (!isDesktopHost()) {
    document.title = title;
    return;
  }
  try {
    await currentWindow.setTitle(title);
  } catch {
    document.title = title;
  }
}
