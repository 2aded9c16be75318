// The find bar over a data view, connected to whatever the view searches.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { FindBar } from "../editor/interactions/find/FindBar";
import {
  connectFindTarget,
  disconnectFindTarget,
  openFindBar,
  useFindBarStore,
  type FindController,
} from "../editor/interactions/find/findStore";
import { hasPrimaryModifier } from "../shared/keys";

export function FindOverlay({
  filePath,
  active,
  controller,
}: {
  filePath: string;
  active: boolean;
  controller: FindController | null;
}) {
  const anchor = useRef<HTMLDivElement>(null);
  const open = useFindBarStore((s) => s.open);
  const [style, setStyle] = useState<CSSProperties>({});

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

  useEffect(() => {
    if (!controller) return;
    return () => disconnectFindTarget(controller);
  }, [controller]);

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
  }, [open, active]);

  return (
    <div ref={anchor} className="lirn-find-bar-anchor" style={style}>
      <FindBar
        filePath={filePath}
        active={active}
        register={() => (controller ? connectFindTarget(controller) : null)}
      />
    </div>
  );
}
