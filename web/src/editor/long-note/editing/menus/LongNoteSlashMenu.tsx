// The long note's slash menu, drawn under (or above) the caret with the shared menu's look.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { shortcutLabel } from "../../../interactions/commands";
import { SLASH_WIDTH, slashPlacement } from "../../../interactions/slash/SlashMenu";
import { closeLongNoteSlash, runLongNoteSlash, slashItems, useLongNoteSlash } from "./slashMenu";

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
    setStyle({ position: "fixed", left: p.left, top: p.top, bottom: p.bottom, maxHeight: p.maxHeight, width: SLASH_WIDTH, zIndex: 60 });
  }, [open, view, from, query]);

  useEffect(() => {
    if (!open) return;
    const away = (e: PointerEvent) => {
      if (!menu.current?.contains(e.target as Node)) closeLongNoteSlash(true);
    };
    window.addEventListener("pointerdown", away, true);
    return () => window.removeEventListener("pointerdown", away, true);
  }, [open]);

  useEffect(() => {
    menu.current?.querySelector('[data-focused="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [focused]);

  if (!open || !view) return null;
  const items = slashItems(groups);
  let index = -1;
  return (
    <div ref={menu} className="slash-menu" role="listbox" aria-label="Commands" style={style} onMouseDown={(e) => e.preventDefault()}>
      {items.length === 0 ? (
        <div className="slash-menu__empty">{`No commands match "${query}".`}</div>
      ) : (
        groups.map((g) => (
          <div key={g.category} className="slash-menu__group" role="group" aria-label={g.category}>
            <div className="slash-menu__heading">{g.category}</div>
            {g.commands.map((c) => {
              index++;
              const i = index;
              return (
                <div
                  key={c.id}
                  role="option"
                  aria-selected={i === focused}
                  data-focused={i === focused ? "true" : undefined}
                  data-command={c.id}
                  className="slash-menu__item"
                  onPointerEnter={() => useLongNoteSlash.setState({ focused: i })}
                  onClick={() => runLongNoteSlash(view, c.id)}
                >
                  <span className="slash-menu__label">{c.label}</span>
                  {c.shortcut && <span className="slash-menu__shortcut">{shortcutLabel(c.shortcut)}</span>}
                </div>
              );
            })}
          </div>
        ))
      )}
    </div>
  );
}
