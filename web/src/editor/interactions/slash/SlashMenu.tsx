import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from "react";
import type { EditorView } from "@milkdown/kit/prose/view";
import { shortcutLabel } from "../commands";
import { runSlashCommand, type SlashContext } from "./slashPlugin";
import type { SlashGroup } from "./slashQuery";
import { closeSlashMenu, flatCommands, useSlashMenuStore } from "./slashStore";

export const SLASH_GAP = 8;
export const SLASH_FLIP_BELOW = 260;
export const SLASH_MAX_HEIGHT = 420;
export const SLASH_MIN_HEIGHT = 180;
export const SLASH_WIDTH = 292;
export const SLASH_INSET = 16;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// Below the caret, or above it when little room remains below.
export function slashPlacement(
  caret: Box,
  pane: Box,
  windowBox: Box,
): { left: number; top?: number; bottom?: number; maxHeight: number; above: boolean } {
  const limitBottom = Math.min(pane.bottom, windowBox.bottom);
  const limitTop = Math.max(pane.top, windowBox.top);
  const below = limitBottom - caret.bottom - SLASH_GAP;
  const above = caret.top - limitTop - SLASH_GAP;
  const flip = below < SLASH_FLIP_BELOW && above > below;
  const available = flip ? above : below;
  const maxHeight = Math.max(SLASH_MIN_HEIGHT, Math.min(SLASH_MAX_HEIGHT, available - 8));
  const minLeft = Math.max(pane.left, windowBox.left) + SLASH_INSET;
  const maxLeft = Math.min(pane.right, windowBox.right) - SLASH_INSET - SLASH_WIDTH;
  const left = Math.max(minLeft, Math.min(caret.left, maxLeft));
  return flip
    ? { left, bottom: windowBox.bottom - (caret.top - SLASH_GAP), maxHeight, above: true }
    : { left, top: caret.bottom + SLASH_GAP, maxHeight, above: false };
}

function paneOf(dom: HTMLElement): HTMLElement {
  return (dom.closest(".lirn-editor-pane") as HTMLElement | null) ?? dom.parentElement ?? dom;
}

// The menu of one editor view (or of whichever view opened it).
export function SlashMenu({ context, view: owner }: { context: SlashContext; view?: EditorView }) {
  const store = useSlashMenuStore();
  const { query, groups, focused, from } = store;
  const view = store.view;
  const open = store.open && (!owner || owner === view);
  const menu = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<CSSProperties>({});

  useLayoutEffect(() => {
    if (!open || !view) return;
    try {
      const c = view.coordsAtPos(view.state.selection.from);
      const pane = paneOf(view.dom as HTMLElement).getBoundingClientRect();
      const win = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
      const p = slashPlacement(c, pane, win);
      setStyle({
        position: "fixed",
        left: p.left,
        top: p.top,
        bottom: p.bottom,
        maxHeight: p.maxHeight,
        width: SLASH_WIDTH,
      });
    } catch {
      setStyle({ position: "fixed", width: SLASH_WIDTH });
    }
  }, [open, view, from, query]);

  useEffect(() => {
    if (!open || !view) return;
    const pane = paneOf(view.dom as HTMLElement);
    pane.setAttribute("data-slash-open", "true");
    const away = (e: PointerEvent) => {
      if (!menu.current?.contains(e.target as Node)) closeSlashMenu(true);
    };
    const scrolled = (e: Event) => {
      if (!menu.current?.contains(e.target as Node)) closeSlashMenu(true);
    };
    window.addEventListener("pointerdown", away, true);
    pane.addEventListener("wheel", scrolled, { passive: true });
    pane.addEventListener("scroll", scrolled, true);
    return () => {
      pane.removeAttribute("data-slash-open");
      window.removeEventListener("pointerdown", away, true);
      pane.removeEventListener("wheel", scrolled);
      pane.removeEventListener("scroll", scrolled, true);
    };
  }, [open, view]);

  if (!open || !view) return null;
  return (
    <SlashMenuList
      menuRef={menu}
      style={style}
      groups={groups}
      query={query}
      focused={focused}
      onFocus={(i) => useSlashMenuStore.setState({ focused: i })}
      onRun={(id) => runSlashCommand(view, id, context)}
    />
  );
}

// The menu's list of groups and commands, drawn the same for either editor.
export function SlashMenuList({
  menuRef,
  style,
  groups,
  query,
  focused,
  onFocus,
  onRun,
}: {
  menuRef: RefObject<HTMLDivElement | null>;
  style: CSSProperties;
  groups: SlashGroup[];
  query: string;
  focused: number;
  onFocus: (index: number) => void;
  onRun: (id: string) => void;
}) {
  useEffect(() => {
    menuRef.current?.querySelector('[data-focused="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [menuRef, focused]);
  const items = flatCommands(groups);
  let index = -1;
  return (
    <div
      ref={menuRef}
      className="slash-menu"
      role="listbox"
      aria-label="Commands"
      style={style}
      onMouseDown={(e) => e.preventDefault()}
    >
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
                  onPointerEnter={() => onFocus(i)}
                  onClick={() => onRun(c.id)}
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
