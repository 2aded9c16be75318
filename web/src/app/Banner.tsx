import { useRef, useState, type PointerEvent } from "react";
import { TriangleAlertIcon } from "../shared/icons";
import { dismissBanner, pauseDismissTimer, startDismissTimer, useBannerStore } from "../stores/banner";
import "./banner.css";

// Swipe rules: right 1:1 up to 140 px then a quarter; left at 0.12.
export function swipeOffset(dx: number): number {
  if (dx < 0) return dx * 0.12;
  return dx <= 140 ? dx : 140 + (dx - 140) / 4;
}

export function swipeDecision(distance: number, durationMs: number): "swipe" | "snap" {
  const speed = Math.abs(distance) / Math.max(1, durationMs);
  return Math.abs(distance) > 72 || speed > 0.45 ? "swipe" : "snap";
}

export function Banner() {
  const banner = useBannerStore((s) => s.banner);
  const drag = useRef<{ x: number; t: number; id: number } | null>(null);
  const [offset, setOffset] = useState(0);
  const [swiped, setSwiped] = useState(false);
  if (!banner) return null;

  if (banner.tone === "error") {
    return (
      <div className={`lirn-banner lirn-banner--error${banner.dismissing ? " is-dismissing" : ""}`} role="alert">
        <TriangleAlertIcon size={16} />
        <div className="lirn-banner__text">
          <div className="lirn-banner__primary">{banner.primary}</div>
          {banner.secondary ? <div className="lirn-banner__secondary">{banner.secondary}</div> : null}
        </div>
        {banner.actions?.map((a) => (
          <button
            key={a.label}
            type="button"
            className={a.primary ? "lirn-button lirn-button--primary" : "lirn-button"}
            onClick={() => {
              dismissBanner();
              a.run();
            }}
          >
            {a.label}
          </button>
        ))}
        <button type="button" className="lirn-button" onClick={() => dismissBanner()}>
          Dismiss
        </button>
      </div>
    );
  }

  const onPointerDown = (e: PointerEvent<HTMLDivElement>) => {
    if ((e.pointerType === "mouse" && e.button !== 0) || banner.dismissing) return;
    if ((e.target as Element).closest("button")) return;
    pauseDismissTimer();
    drag.current = { x: e.clientX, t: performance.now(), id: banner.id };
    e.currentTarget.setPointerCapture?.(e.pointerId);
  };
  const onPointerMove = (e: PointerEvent<HTMLDivElement>) => {
    if (drag.current) setOffset(swipeOffset(e.clientX - drag.current.x));
  };
  const finish = (e: PointerEvent<HTMLDivElement>, cancelled: boolean) => {
    const start = drag.current;
    drag.current = null;
    if (!start) return;
    const distance = e.clientX - start.x;
    if (!cancelled && swipeDecision(distance, performance.now() - start.t) === "swipe") {
      setSwiped(true);
      dismissBanner("swipe");
      return;
    }
    setOffset(0);
    if (!cancelled && Math.abs(distance) <= 4 && banner.onActivate) {
      banner.onActivate();
      dismissBanner();
      return;
    }
    if (banner.tone === "done") startDismissTimer(1400);
  };

  const classes = [
    "lirn-banner",
    banner.tone === "progress" ? "lirn-banner--progress" : "",
    banner.onActivate ? "lirn-banner--actionable" : "",
    banner.dismissing ? "is-dismissing" : "",
    banner.dismissReason ? `is-dismissed-${banner.dismissReason}` : "",
    swiped ? "is-swiped" : "",
  ].filter(Boolean);
  return (
    <div
      className={classes.join(" ")}
      role="status"
      aria-live="polite"
      style={{ transform: `translateX(${offset}px)`, opacity: Math.max(0.38, 1 - Math.max(0, offset) / 210) }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={(e) => finish(e, false)}
      onPointerCancel={(e) => finish(e, true)}
    >
      <div className="lirn-banner__text">
        <div className="lirn-banner__primary">
          {banner.primary}
          {banner.tone === "progress" ? (
            <span className="lirn-banner__dots" aria-hidden="true">
              <i />
              <i />
              <i />
            </span>
          ) : null}
        </div>
        {banner.secondary ? <div className="lirn-banner__secondary">{banner.secondary}</div> : null}
      </div>
    </div>
  );
}
