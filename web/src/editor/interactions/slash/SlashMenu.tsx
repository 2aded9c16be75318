import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from "react";
import type { EditorView } from "@milkdown/kit/prose/view";
import { shortcutLabel } from "../commands";
import { runSlashCommand, type SlashContext } from "./slashPlugin";
import type { SlashGroup } from "./slashQuery";
import { closeSlashMenu, flatCommands, useSlashMenuStore } from "./slashStore";

const SLASH_GAP = 8;
const SLASH_FLIP_BELOW = 260;
const SLASH_MAX_HEIGHT = 420;
const SLASH_MIN_HEIGHT = 180;
const SLASH_WIDTH = 292;
const SLASH_INSET = 16;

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

const windowBox = (): Box => ({ left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight });

const NO_EXTRA: CSSProperties = {};

// The open menu at the caret of either editor, each giving where its caret and
// pane are and what its commands do. Placed again when its view or its start
// changes or the query grows (unplaced while the caret has no box); closed by
// a press outside it and, given a pane, when the pane scrolls (the pane is
// marked while the menu is open).
export function SlashMenuAtCaret({
  view,
  from,
  query,
  groups,
  focused,
  measure,
  pane = null,
  extra = NO_EXTRA,
  close,
  onFocus,
  onRun,
}: {
  view: unknown;
  from: number;
  query: string;
  groups: SlashGroup[];
  focused: number;
  measure: () => { caret: Box; pane: Box } | null;
  pane?: HTMLElement | null;
  extra?: CSSProperties;
  close: () => void;
  onFocus: (index: number) => void;
  onRun: (id: string) => void;
}) {
  const menu = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<CSSProperties>({ position: "fixed", width: SLASH_WIDTH, ...extra });
  const measureNow = useRef(measure);
  measureNow.current = measure;

  useLayoutEffect(() => {
    const at = measureNow.current();
    if (!at) return setStyle({ position: "fixed", width: SLASH_WIDTH, ...extra });
    const p = slashPlacement(at.caret, at.pane, windowBox());
    setStyle({
      position: "fixed",
      left: p.left,
      top: p.top,
      bottom: p.bottom,
      maxHeight: p.maxHeight,
      width: SLASH_WIDTH,
      ...extra,
    });
  }, [view, from, query, extra]);

  useEffect(() => {
    const away = (e: Event) => {
      if (!menu.current?.contains(e.target as Node)) close();
    };
    window.addEventListener("pointerdown", away, true);
    pane?.setAttribute("data-slash-open", "true");
    pane?.addEventListener("wheel", away, { passive: true });
    pane?.addEventListener("scroll", away, true);
    return () => {
      window.removeEventListener("pointerdown", away, true);
      pane?.removeAttribute("data-slash-open");
      pane?.removeEventListener("wheel", away);
      pane?.removeEventListener("scroll", away, true);
    };
  }, [close, pane]);

  return (
    <SlashMenuList
      menuRef={menu}
      style={style}
      groups={groups}
      query={query}
      focused={focused}
      onFocus={onFocus}
      onRun={onRun}
    />
  );
}

function paneOf(dom: HTMLElement): HTMLElement {
  return (dom.closest(".lirn-editor-pane") as HTMLElement | null) ?? dom.parentElement ?? dom;
}

const closeAndRestore = () => closeSlashMenu(true);
const focusItem = (i: number) => useSlashMenuStore.setState({ focused: i });

// The caret's box, or null where the view cannot measure it.
function caretBox(view: EditorView): Box | null {
  try {
    return view.coordsAtPos(view.state.selection.from);
  } catch {
    return null;
  }
}

// The menu of one editor view (or of whichever view opened it).
export function SlashMenu({ context, view: owner }: { context: SlashContext; view?: EditorView }) {
  const { open, view, query, groups, focused, from } = useSlashMenuStore();
  if (!open || !view || (owner && owner !== view)) return null;
  const pane = paneOf(view.dom as HTMLElement);
  return (
    <SlashMenuAtCaret
      view={view}
      from={from}
      query={query}
      groups={groups}
      focused={focused}
      measure={() => {
        const caret = caretBox(view);
        return caret && { caret, pane: pane.getBoundingClientRect() };
      }}
      pane={pane}
      close={closeAndRestore}
      onFocus={focusItem}
      onRun={(id) => runSlashCommand(view, id, context)}
    />
  );
}

// The menu's list of groups and commands, drawn the same for either editor.
function SlashMenuList({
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
