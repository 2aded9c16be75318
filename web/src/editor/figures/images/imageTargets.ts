// Editors that take dropped images register here.
export interface ImageDropTarget {
  element: HTMLElement;
  filePath: string;
  workspacePath: string | null;
  insertImages(paths: string[], point: { x: number; y: number }): Promise<number> | number;
}

const targets = new Set<ImageDropTarget>();

export function registerImageDropTarget(target: ImageDropTarget): () => void {
  targets.add(target);
  return () => void targets.delete(target);
}

export function imageDropTargetAt(point: { x: number; y: number }): ImageDropTarget | null {
  const hit = document.elementFromPoint?.(point.x, point.y);
  if (!hit) return null;
  for (const t of targets) {
    if (!t.element.isConnected || !t.workspacePath) continue;
    if (!t.element.contains(hit)) continue;
    const pane = t.element.closest(".editor-area__content");
    if (pane?.getAttribute("data-active") !== "true") continue;
    return t;
  }
  return null;
}
