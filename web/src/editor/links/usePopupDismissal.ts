import { useEffect, useRef, type RefObject } from "react";

// A pointer press outside the pop-up, or a page scroll outside it at least
// 150 ms after it opened, ends it through `onDismiss`.
export const SCROLL_GRACE_MS = 150;

export function usePopupDismissal(open: boolean, ref: RefObject<HTMLElement | null>, onDismiss: () => void): void {
  const latest = useRef(onDismiss);
  latest.current = onDismiss;
  useEffect(() => {
    if (!open) return;
    const openedAt = Date.now();
    const inside = (t: EventTarget | null) => t instanceof Node && !!ref.current?.contains(t);
    const onPress = (e: PointerEvent | MouseEvent) => {
      if (!inside(e.target)) latest.current();
    };
    const onScroll = (e: Event) => {
      if (inside(e.target) || Date.now() - openedAt < SCROLL_GRACE_MS) return;
      latest.current();
    };
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("scroll", onScroll, true);
    return () => {
      window.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("scroll", onScroll, true);
    };
  }, [open, ref]);
}
