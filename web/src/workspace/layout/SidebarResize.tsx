import { useRef } from "react";
import { SIDEBAR_DEFAULT, clampSidebarWidth, useLayoutStore } from "../../stores/layout";

export function SidebarResize({ shell }: { shell: React.RefObject<HTMLElement | null> }) {
  const frame = useRef<number | null>(null);
  const onMouseDown = (e: React.MouseEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const startX = e.clientX;
    const startWidth = useLayoutStore.getState().sidebarWidth;
    let last = startWidth;
    document.body.style.cursor = "col-resize";
    document.body.style.userSelect = "none";
    document.body.setAttribute("data-resizing-side", "left");
    const move = (ev: MouseEvent) => {
      last = clampSidebarWidth(startWidth + ev.clientX - startX);
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = requestAnimationFrame(() => shell.current?.style.setProperty("--sidebar-width", `${last}px`));
    };
    const up = () => {
      window.removeEventListener("mousemove", move);
      window.removeEventListener("mouseup", up);
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      document.body.style.cursor = "";
      document.body.style.userSelect = "";
      document.body.removeAttribute("data-resizing-side");
      shell.current?.style.setProperty("--sidebar-width", `${last}px`);
      useLayoutStore.getState().setSidebarWidth(last);
    };
    window.addEventListener("mousemove", move);
    window.addEventListener("mouseup", up);
  };
  return (
    <div
      className="lirn-sidebar-resize"
      role="separator"
      aria-orientation="vertical"
      onMouseDown={onMouseDown}
      onDoubleClick={() => useLayoutStore.getState().setSidebarWidth(SIDEBAR_DEFAULT)}
    />
  );
}
