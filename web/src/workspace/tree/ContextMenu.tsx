import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";

export type MenuItem = { label: string; run(): void; divider?: false } | { divider: true };

const EDGE = 6;

// x and y are viewport coordinates. The menu lives in a portal on the body so
// no pane that clips its content (the sidebar) can cut it off, and it is kept
// inside the window.
export function ContextMenu({ x, y, items, onClose }: { x: number; y: number; items: MenuItem[]; onClose(): void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: x, top: y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const { width, height } = el.getBoundingClientRect();
    const left = Math.max(EDGE, Math.min(x, window.innerWidth - width - EDGE));
    const top = y + height + EDGE > window.innerHeight ? Math.max(EDGE, y - height) : y;
    setPlace({ left, top });
  }, [x, y]);
  useEffect(() => {
    const away = (e: PointerEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    const key = (e: KeyboardEvent) => e.key === "Escape" && onClose();
    window.addEventListener("pointerdown", away, true);
    window.addEventListener("keydown", key, true);
    return () => {
      window.removeEventListener("pointerdown", away, true);
      window.removeEventListener("keydown", key, true);
    };
  }, [onClose]);
  return createPortal(
    <div ref={ref} className="lirn-menu" role="menu" style={place}>
      {items.map((item, i) =>
        item.divider ? (
          <div key={i} className="lirn-menu__divider" role="separator" />
        ) : (
          <button
            key={i}
            type="button"
            role="menuitem"
            className="lirn-menu__item"
            onClick={() => {
              onClose();
              item.run();
            }}
          >
            {item.label}
          </button>
        ),
      )}
    </div>,
    document.body,
  );
}
