import { useDropStore } from "./dropStore";
import "./drop.css";

export function DropOverlay() {
  const phase = useDropStore((s) => s.phase);
  const c = useDropStore((s) => s.classification);
  if (phase !== "hovering" || !c || c.kind === "images") return null;
  const valid = c.kind === "documents" || c.kind === "workspace";
  return (
    <div
      className="drop-overlay"
      data-valid={valid ? "true" : undefined}
      data-blocked={c.kind === "rejected" && c.reason === "blocked" ? "true" : undefined}
      aria-live="polite"
    >
      <div className="drop-overlay__label">{c.label}</div>
    </div>
  );
}
