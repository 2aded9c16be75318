// Where a pop-up goes: under its anchor, else above it, kept inside the
// window; centred near the top without an anchor.
export interface Anchor {
  left: number;
  top: number;
  bottom: number;
}

export interface Size {
  width: number;
  height: number;
}

const POPUP_GAP = 8;
const POPUP_INSET = 12;

export function placePopup(
  anchor: Anchor | null,
  size: Size,
  viewport: Size,
): { left: number; top: number; placement: "below" | "above" } {
  const maxLeft = Math.max(POPUP_INSET, viewport.width - size.width - POPUP_INSET);
  if (!anchor)
    return {
      left: Math.max(POPUP_INSET, (viewport.width - size.width) / 2),
      top: viewport.height * 0.2,
      placement: "below",
    };
  const left = Math.min(Math.max(anchor.left, POPUP_INSET), maxLeft);
  const below = anchor.bottom + POPUP_GAP;
  if (below + size.height <= viewport.height - POPUP_INSET || anchor.top - POPUP_GAP - size.height < 0)
    return { left, top: below, placement: "below" };
  return { left, top: anchor.top - POPUP_GAP - size.height, placement: "above" };
}
