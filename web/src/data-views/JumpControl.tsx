// "Go to the top" and "Go to the bottom" for long grids and logs, and the
// count of records that arrived while the view was away from the live end.
import { useEffect, useState, type RefObject } from "react";
import { hasPrimaryModifier } from "../shared/keys";

const inEditable = (t: EventTarget | null) =>
  t instanceof HTMLElement && (t.isContentEditable || t.tagName === "INPUT" || t.tagName === "TEXTAREA");

export function JumpControl({
  body,
  active,
  newCount = 0,
  onNew,
}: {
  body: RefObject<HTMLElement | null>;
  active: boolean;
  newCount?: number;
  onNew?(): void;
}) {
  const [far, setFar] = useState({ top: false, bottom: false });
  useEffect(() => {
    const el = body.current;
    if (!el) return;
    // Read after the frame's own layout, at most once a frame.
    let frame = 0;
    const read = () => {
      frame = 0;
      const h = el.clientHeight;
      const top = el.scrollTop > 2 * h;
      const bottom = el.scrollHeight - h - el.scrollTop > 2 * h;
      setFar((f) => (f.top === top && f.bottom === bottom ? f : { top, bottom }));
    };
    const measure = () => {
      if (!frame) frame = requestAnimationFrame(read);
    };
    read();
    el.addEventListener("scroll", measure, { passive: true });
    return () => {
      if (frame) cancelAnimationFrame(frame);
      el.removeEventListener("scroll", measure);
    };
  }, [body]);
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (!hasPrimaryModifier(e) || e.shiftKey || e.altKey || inEditable(e.target)) return;
      const el = body.current;
      if (!el || (e.key !== "ArrowUp" && e.key !== "ArrowDown")) return;
      e.preventDefault();
      el.scrollTop = e.key === "ArrowUp" ? 0 : el.scrollHeight;
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active, body]);
  const go = (top: boolean) => {
    const el = body.current;
    if (el) el.scrollTop = top ? 0 : el.scrollHeight;
  };
  return (
    <div className="data-jump">
      {newCount > 0 && onNew ? (
        <button type="button" className="data-jump__new" onClick={onNew}>
          {newCount} new
        </button>
      ) : null}
      {far.top ? (
        <button type="button" className="data-jump__button" onClick={() => go(true)}>
          Go to the top
        </button>
      ) : null}
      {far.bottom ? (
        <button type="button" className="data-jump__button" onClick={() => go(false)}>
          Go to the bottom
        </button>
      ) : null}
    </div>
  );
}
