import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { displayKeysText } from "./keys";

export type ContextMenuItem =
  | { divider: true }
  // `shortcut` in ⌘ notation ("⇧⌘↵"), shown in the platform's form.
  | { divider?: false; label: string; icon?: ReactNode; shortcut?: string; checked?: boolean; action(): void };

export interface ContextMenuProps {
  x: number;
  y: number;
  items: ContextMenuItem[];
  onClose(): void;
  boundary?: HTMLElement | null;
  onBackdropDoubleClick?(): void;
}

const EDGE = 4;

// Moves the menu left or up so it ends 4 px inside the boundary (and the
// window), never past 4 px from the left or top.
export function placeMenu(
  x: number,
  y: number,
  width: number,
  height: number,
  bounds: { left: number; top: number; right: number; bottom: number },
) {
  let left = x;
  let top = y;
  let originX: "left" | "right" = "left";
  let originY: "top" | "bottom" = "top";
  if (x + width > bounds.right - EDGE) {
    left = bounds.right - EDGE - width;
    originX = "right";
  }
  if (y + height > bounds.bottom - EDGE) {
    top = bounds.bottom - EDGE - height;
    originY = "bottom";
  }
  left = Math.max(left, bounds.left + EDGE);
  top = Math.max(top, bounds.top + EDGE);
  return { left, top, transformOrigin: `${originY} ${originX}` };
}

export function ContextMenu({ x, y, items, onClose, boundary, onBackdropDoubleClick }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const returnFocus = useRef<Element | null>(typeof document !== "undefined" ? document.activeElement : null);
  const [pos, setPos] = useState({ left: x, top: y, transformOrigin: "top left" });
  const radio = items.some((i) => !i.divider && i.checked !== undefined);

  useLayoutEffect(() => {
    const el = menu.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    const b = boundary?.getBoundingClientRect();
    const bounds = {
      left: Math.max(0, b?.left ?? 0),
      top: Math.max(0, b?.top ?? 0),
      right: Math.min(window.innerWidth, b?.right ?? window.innerWidth),
      bottom: Math.min(window.innerHeight, b?.bottom ?? window.innerHeight),
    };
    setPos(placeMenu(x, y, box.width, box.height, bounds));
    el.focus();
  }, [x, y, boundary]);

  const close = useCallback(() => {
    onClose();
    const back = returnFocus.current as HTMLElement | null;
    back?.focus?.();
  }, [onClose]);

  const buttons = () => [...(menu.current?.querySelectorAll<HTMLElement>('[role^="menuitem"]') ?? [])];
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
      return;
    }
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    e.preventDefault();
    const all = buttons();
    if (all.length === 0) return;
    const i = all.indexOf(document.activeElement as HTMLElement);
    const next = e.key === "ArrowDown" ? (i + 1) % all.length : (i <= 0 ? all.length : i) - 1;
    all[next]!.focus();
  };

  return createPortal(
    <>
      <div
        className="lirn-context-backdrop"
        style={{ position: "fixed", inset: 0, zIndex: 999 }}
        onMouseDown={(e) => e.preventDefault()}
        onClick={onClose}
        onContextMenu={(e) => {
          e.preventDefault();
          onClose();
        }}
        onDoubleClick={() => onBackdropDoubleClick?.()}
      />
      <div
        ref={menu}
        className="lirn-context-menu"
        role="menu"
        tabIndex={-1}
        style={{ position: "fixed", zIndex: 1000, left: pos.left, top: pos.top, transformOrigin: pos.transformOrigin }}
        onKeyDown={onKeyDown}
        onContextMenu={(e) => e.preventDefault()}
      >
        {items.map((item, i) =>
          item.divider ? (
            <div key={i} className="lirn-context-menu__divider" role="separator" />
          ) : (
            <button
              key={i}
              type="button"
              role={radio ? "menuitemradio" : "menuitem"}
              aria-checked={radio ? !!item.checked : undefined}
              className="lirn-context-menu__item"
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => {
                onClose();
                item.action();
              }}
            >
              {radio ? (
                <span className="lirn-context-menu__check">{item.checked ? "✓" : ""}</span>
              ) : item.icon ? (
                <span className="lirn-context-menu__icon">{item.icon}</span>
              ) : null}
              <span className="lirn-context-menu__label">{item.label}</span>
              {!radio && item.shortcut ? (
                <span className="lirn-context-menu__shortcut">{displayKeysText(item.shortcut)}</span>
              ) : null}
            </button>
          ),
        )}
      </div>
    </>,
    document.body,
  );
}
