// The long note's floating formatting toolbar over a selection: the rich
// editor's toolbar without its link button (links are the link editor's).
import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import {
  FloatingToolbar,
  spanOf,
  TEXT_BUTTONS,
  toolbarPosition,
  type ToolbarButton,
} from "../../../interactions/Toolbars";
import { activeToolbarMarks, runToolbarAction, type ToolbarAction } from "../hosts";
import { useLongNoteToolbar } from "./toolbar";

const BUTTONS = TEXT_BUTTONS.filter((b) => b.id !== "link") as ToolbarButton<ToolbarAction>[];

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
    const pane = (view.dom.closest(".editor-area__content") ?? view.dom).getBoundingClientRect();
    const box = bar.current.getBoundingClientRect();
    const p = toolbarPosition(spanOf(a, b), pane, box.width, box.height);
    setStyle({ position: "fixed", left: p.left, top: p.top, zIndex: 60 });
  }, [show, view, from, to, tick]);

  if (!show || !view) return null;
  const active = activeToolbarMarks(view.state);
  return (
    <FloatingToolbar
      barRef={bar}
      className="lirn-floating-toolbar--text floating-toolbar"
      label="Formatting"
      style={style}
      buttons={BUTTONS}
      active={(id) => active.has(id)}
      onRun={(id) => {
        runToolbarAction(view, id, from, to);
        view.focus();
      }}
    />
  );
}
