import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

const reducedMotion = () =>
  typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
const SETTLE_MS = 400; // the transition's end, should the event not come

// A folder's rows: drawn first and then opened on the next frame; closed by
// the height transition and removed when it ends. Instant when asked or
// under reduced motion.
export function FolderChildren({
  open,
  instant,
  render,
}: {
  open: boolean;
  instant: boolean;
  render: () => ReactNode;
}) {
  const [present, setPresent] = useState(open);
  const ref = useRef<HTMLDivElement>(null);
  const first = useRef(true);

  if (open && !present) setPresent(true);

  useLayoutEffect(() => {
    const el = ref.current;
    if (first.current) {
      first.current = false;
      return;
    }
    const still = instant || reducedMotion();
    if (!el) return;
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const settle = () => {
      if (timer) clearTimeout(timer);
      timer = null;
      el.removeEventListener("transitionend", settle);
      if (open) el.style.height = "";
      else setPresent(false);
    };
    if (still) {
      el.style.height = "";
      if (!open) setPresent(false);
      return;
    }
    el.style.height = open ? "0px" : `${el.scrollHeight}px`;
    void el.offsetHeight;
    frame = requestAnimationFrame(() => {
      el.style.height = open ? `${el.scrollHeight}px` : "0px";
      el.addEventListener("transitionend", settle);
      timer = setTimeout(settle, SETTLE_MS);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer) clearTimeout(timer);
      el.removeEventListener("transitionend", settle);
    };
  }, [open, instant]);

  if (!present) return null;
  return (
    <div ref={ref} className="lirn-tree-group" role="group">
      {render()}
    </div>
  );
}
