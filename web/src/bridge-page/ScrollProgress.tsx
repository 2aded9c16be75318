// A thin bar showing how far the document is scrolled.
import { useEffect, useState, type RefObject } from "react";

export function ScrollProgress({ viewport }: { viewport: RefObject<HTMLDivElement | null> }) {
  const [state, setState] = useState({ fraction: 0, scrollable: false });
  useEffect(() => {
    const el = viewport.current;
    if (!el) return;
    let frame: number | null = null;
    const measure = () => {
      frame = null;
      const range = el.scrollHeight - el.clientHeight;
      setState({ fraction: range > 0 ? Math.min(1, el.scrollTop / range) : 0, scrollable: range > 1 });
    };
    const schedule = () => {
      if (frame === null) frame = requestAnimationFrame(measure);
    };
    const resize = new ResizeObserver(schedule);
    resize.observe(el);
    for (const child of el.children) resize.observe(child);
    const mutations = new MutationObserver(() => {
      for (const child of el.children) resize.observe(child);
      schedule();
    });
    mutations.observe(el, { childList: true, subtree: true, characterData: true });
    el.addEventListener("scroll", schedule, { passive: true });
    measure();
    return () => {
      resize.disconnect();
      mutations.disconnect();
      el.removeEventListener("scroll", schedule);
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [viewport]);
  return (
    <div
      className="lirn-scroll-progress browser-document__progress"
      aria-hidden="true"
      data-scrollable={state.scrollable ? "true" : "false"}
    >
      <div className="lirn-scroll-progress__fill" style={{ transform: `scaleX(${state.fraction})` }} />
    </div>
  );
}
