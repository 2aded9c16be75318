// The long note's floating formatting toolbar over a selection, with the shared toolbar's look.
import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { toolbarPosition } from "../../../interactions/Toolbars";
import { activeToolbarMarks, runToolbarAction, type ToolbarAction } from "../hosts";
import { useLongNoteToolbar } from "./toolbar";

const BUTTONS: Array<{ id: ToolbarAction; label: string; text: string; divider?: boolean }> = [
  { id: "bold", label: "Bold", text: "B" },
  { id: "italic", label: "Italic", text: "I" },
  { id: "strike", label: "Strikethrough", text: "S" },
  { id: "inline-code", label: "Inline code", text: "</>", divider: true },
  { id: "bullet-list", label: "Bullet list", text: "•" },
  { id: "ordered-list", label: "Numbered list", text: "1." },
  { id: "quote", label: "Quote", text: "❝" },
];

export function LongNoteToolbar({ filePath }: { filePath: string }) {
  const { view, filePath: owner, from, to, tick } = useLongNoteToolbar();
  const show = view !== null && owner === filePath;
  const bar = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<CSSProperties | null>(null);

  useLayoutEffect(() => {
    if (!show || !view || !bar.current) return;
    const a = view.coordsAtPos(from, 1);
    const b = view.coordsAtPos(to, -1);
    if (!a || !b) return setStyle({ position: "fixed", visibility: "hidden" });
    const anchor = {
      left: Math.min(a.left, b.left),
      right: Math.max(a.right, b.right),
      top: Math.min(a.top, b.top),
      bottom: Math.max(a.bottom, b.bottom),
    };
    const pane = (view.dom.closest(".editor-area__content") ?? view.dom).getBoundingClientRect();
    const box = bar.current.getBoundingClientRect();
    const p = toolbarPosition(anchor, pane, box.width, box.height);
    setStyle({ position: "fixed", left: p.left, top: p.top, zIndex: 60 });
  }, [show, view, from, to, tick]);

  if (!show || !view) return null;
  const active = activeToolbarMarks(view.state);
  return (
    <div
      ref={bar}
      className="lirn-floating-toolbar lirn-floating-toolbar--text floating-toolbar"
      role="toolbar"
      aria-label="Formatting"
      style={style ?? { position: "fixed", visibility: "hidden" }}
    >
      {BUTTONS.map((b) => (
        <span key={b.id} className="lirn-floating-toolbar__slot">
          <button
            type="button"
            className="lirn-floating-toolbar__button"
            aria-label={b.label}
            title={b.label}
            data-command={b.id}
            data-active={active.has(b.id) ? "true" : undefined}
            aria-pressed={active.has(b.id)}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => {
              runToolbarAction(view, b.id, from, to);
              view.focus();
            }}
          >
            {b.text}
          </button>
          {b.divider && <span className="lirn-floating-toolbar__divider" role="separator" />}
        </span>
      ))}
    </div>
  );
}
