// The long note's slash menu, drawn under (or above) the caret with the shared menu's look.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { SLASH_WIDTH, SlashMenuList, slashPlacement } from "../../../interactions/slash/SlashMenu";
import { closeLongNoteSlash, runLongNoteSlash, useLongNoteSlash } from "./slashMenu";

export function LongNoteSlashMenu({ filePath }: { filePath: string }) {
  const { open: anyOpen, view, filePath: owner, query, groups, focused, from } = useLongNoteSlash();
  const open = anyOpen && owner === filePath && view !== null;
  const menu = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<CSSProperties>({ position: "fixed", width: SLASH_WIDTH });

  useLayoutEffect(() => {
    if (!open || !view) return;
    const caret = view.coordsAtPos(view.state.selection.main.head);
    const pane = (view.dom.closest(".editor-area__content") ?? view.dom).getBoundingClientRect();
    if (!caret) return;
    const p = slashPlacement(caret, pane, { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight });
    setStyle({
      position: "fixed",
      left: p.left,
      top: p.top,
      bottom: p.bottom,
      maxHeight: p.maxHeight,
      width: SLASH_WIDTH,
      zIndex: 60,
    });
  }, [open, view, from, query]);

  useEffect(() => {
    if (!open) return;
    const away = (e: PointerEvent) => {
      if (!menu.current?.contains(e.target as Node)) closeLongNoteSlash(true);
    };
    window.addEventListener("pointerdown", away, true);
    return () => window.removeEventListener("pointerdown", away, true);
  }, [open]);

  if (!open || !view) return null;
  return (
    <SlashMenuList
      menuRef={menu}
      style={style}
      groups={groups}
      query={query}
      focused={focused}
      onFocus={(i) => useLongNoteSlash.setState({ focused: i })}
      onRun={(id) => runLongNoteSlash(view, id)}
    />
  );
}
