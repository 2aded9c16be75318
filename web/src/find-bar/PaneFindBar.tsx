// The find bar of a view, pinned to the top right of its editor pane, and
// Ctrl+F from anywhere in the window while the view's tab is active. Every
// editor (rich, long note, data, source) shows its find bar through this.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from "react";
import { hasPrimaryModifier } from "../shared/keys";
import { FindBar, type FindBarProps } from "./FindBar";
import { openFindBar, useFindBarStore } from "../stores/findBar";

function useFindShortcut(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || !hasPrimaryModifier(e) || e.shiftKey || e.altKey || e.key.toLowerCase() !== "f") return;
      e.preventDefault();
      openFindBar();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active]);
}

// Fixed rather than absolute, so the bar stays put while the pane scrolls.
function usePanePlacement(anchor: RefObject<HTMLElement | null>, active: boolean): CSSProperties {
  const open = useFindBarStore((s) => s.open);
  const [style, setStyle] = useState<CSSProperties>({});
  useLayoutEffect(() => {
    if (!open || !active) return;
    const place = () => {
      const pane = anchor.current?.closest(".editor-area__content")?.getBoundingClientRect();
      if (pane)
        setStyle({
          position: "fixed",
          top: pane.top + 8,
          right: Math.max(8, window.innerWidth - pane.right + 16),
          zIndex: 60,
        });
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [open, active, anchor]);
  return style;
}

export function PaneFindBar({ filePath, active, register }: FindBarProps) {
  const anchor = useRef<HTMLDivElement>(null);
  useFindShortcut(active);
  const style = usePanePlacement(anchor, active);
  return (
    <div ref={anchor} className="lirn-find-bar-anchor" style={style}>
      <FindBar filePath={filePath} active={active} register={register} />
    </div>
  );
}
