// A primary press on an element carrying the drag attribute moves the window.
import { currentWindow } from "../host/window";
import { isDesktopHost } from "../host/native";
import { warnOnFailure } from "./log";

const DRAG_REGION_ATTR = "data-lirn-drag-region";
export const dragRegion = { [DRAG_REGION_ATTR]: "" } as Record<string, string>;

export function installDragRegions(): void {
  if (!isDesktopHost()) return;
  window.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.detail > 1) return;
    const target = event.target instanceof Element ? event.target : null;
    if (!target) return;
    const region = target.closest(`[${DRAG_REGION_ATTR}]`);
    // Only the region itself, not the buttons and rows inside it.
    if (!region || target.closest("button, a, input, textarea, [role='tab'], [data-path], [contenteditable]") !== null)
      return;
    if (region !== target && !target.hasAttribute(DRAG_REGION_ATTR)) return;
    void currentWindow.startDragging().catch(warnOnFailure("window drag"));
  });
}
