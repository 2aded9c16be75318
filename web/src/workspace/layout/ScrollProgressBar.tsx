import { useEffect, useRef, useState } from "react";
import { activeTab, useWorkspaceStore } from "../../stores/workspace";
import { scrollProgress, type Block } from "./scrollProgress";

function longDocBlocks(pane: HTMLElement): Block[] | undefined {
  if (!pane.querySelector("[data-long-doc]")) return undefined;
  const base = pane.getBoundingClientRect().top - pane.scrollTop;
  return [...pane.querySelectorAll<HTMLElement>("[data-long-doc] > *")].map((el) => {
    const r = el.getBoundingClientRect();
    return { top: r.top - base, bottom: r.bottom - base };
  });
}

export function ScrollProgressBar() {
  const tab = useWorkspaceStore(activeTab);
  const [state, setState] = useState({ loaded: 100, progress: 0 });
  const writeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const path = tab?.filePath;

  useEffect(() => {
    if (!path) return;
    const area = document.querySelector(".editor-area__panes");
    let pane: HTMLElement | null = null;
    let frame: number | null = null;
    const measure = () => {
      frame = null;
      if (!pane) return;
      const stored = useWorkspaceStore.getState().openTabs.find((t) => t.filePath === path)?.progressPercent;
      const blocks = longDocBlocks(pane);
      const r = scrollProgress({
        scrollTop: pane.scrollTop,
        clientHeight: pane.clientHeight,
        scrollHeight: pane.scrollHeight,
        hydratedFraction: pane.getAttribute("data-hydrated-fraction"),
        ...(stored !== undefined ? { storedPercent: stored } : {}),
        ...(blocks ? { blocks } : {}),
      });
      setState({ loaded: r.loaded, progress: r.progress });
      if (!r.fullyLoaded) return;
      if (writeTimer.current) clearTimeout(writeTimer.current);
      writeTimer.current = setTimeout(
        () => useWorkspaceStore.getState().updateTabProgress(path, Math.round(r.progress)),
        250,
      );
    };
    const schedule = () => {
      if (frame === null) frame = requestAnimationFrame(measure);
    };
    const attach = () => {
      const next = area?.querySelector<HTMLElement>('.editor-area__content[data-active="true"]') ?? null;
      if (next === pane) return;
      pane?.removeEventListener("scroll", schedule);
      pane = next;
      pane?.addEventListener("scroll", schedule, { passive: true });
      schedule();
    };
    const observer = new MutationObserver(attach);
    if (area)
      observer.observe(area, {
        subtree: true,
        attributes: true,
        attributeFilter: ["data-active", "data-hydrated-fraction"],
      });
    window.addEventListener("resize", schedule);
    attach();
    return () => {
      observer.disconnect();
      pane?.removeEventListener("scroll", schedule);
      window.removeEventListener("resize", schedule);
      if (frame !== null) cancelAnimationFrame(frame);
      if (writeTimer.current) clearTimeout(writeTimer.current);
    };
  }, [path]);

  if (!path) return null;
  return (
    <div className="lirn-scroll-progress" aria-hidden="true">
      {state.loaded < 100 ? (
        <div className="lirn-scroll-progress__track" style={{ transform: `scaleX(${state.loaded / 100})` }} />
      ) : null}
      <div className="lirn-scroll-progress__fill" style={{ transform: `scaleX(${state.progress / 100})` }} />
    </div>
  );
}
