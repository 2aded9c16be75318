import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type RefObject } from "react";
import type { MarkType } from "@milkdown/kit/prose/model";
import { TextSelection, type EditorState } from "@milkdown/kit/prose/state";
import { CellSelection } from "@milkdown/kit/prose/tables";
import type { EditorView } from "@milkdown/kit/prose/view";
import { runEditorCommand } from "./commands";
import { interactionContextOf } from "./context";
import { currentColumnAlignment, inHeaderRow, isInTable, tableDepth } from "./tableOps";
import { onViewUpdate } from "./viewRegistry";

const TOOLBAR_POINTER_DELAY_MS = 80;
const TOOLBAR_RESIZE_DELAY_MS = 60;
const TOOLBAR_GAP = 10;
const TOOLBAR_SIDE_INSET = 20;
const TOOLBAR_TOP_INSET = 44;

export interface ToolbarButton<Id extends string = string> {
  id: Id;
  label: string;
  text: string;
  divider?: boolean;
}

// The formatting buttons over a selection, for either editor.
export const TEXT_BUTTONS: ToolbarButton[] = [
  { id: "bold", label: "Bold", text: "B" },
  { id: "italic", label: "Italic", text: "I" },
  { id: "strike", label: "Strikethrough", text: "S" },
  { id: "inline-code", label: "Inline code", text: "</>", divider: true },
  { id: "link", label: "Link", text: "↗", divider: true },
  { id: "bullet-list", label: "Bullet list", text: "•" },
  { id: "ordered-list", label: "Numbered list", text: "1." },
  { id: "quote", label: "Quote", text: "❝" },
];

const TABLE_BUTTONS: ToolbarButton[] = [
  { id: "table-add-row-above", label: "Add row above", text: "↑+" },
  { id: "table-add-row-below", label: "Add row below", text: "↓+", divider: true },
  { id: "table-add-column-left", label: "Add column left", text: "←+" },
  { id: "table-add-column-right", label: "Add column right", text: "→+", divider: true },
  { id: "table-align-left", label: "Align column left", text: "⇤" },
  { id: "table-align-center", label: "Align column center", text: "↔" },
  { id: "table-align-right", label: "Align column right", text: "⇥", divider: true },
  { id: "table-delete-row", label: "Delete row", text: "−r" },
  { id: "table-delete-column", label: "Delete column", text: "−c" },
  { id: "table-delete", label: "Delete table", text: "×" },
];

const MARK_OF: Record<string, string> = {
  bold: "strong",
  italic: "emphasis",
  strike: "strike_through",
  "inline-code": "inlineCode",
  link: "link",
};
const NODE_OF: Record<string, string> = {
  "bullet-list": "bullet_list",
  "ordered-list": "ordered_list",
  quote: "blockquote",
};

function markActive(state: EditorState, type: MarkType): boolean {
  const { from, to, empty } = state.selection;
  if (empty) return !!type.isInSet(state.storedMarks ?? state.selection.$from.marks());
  return state.doc.rangeHasMark(from, to, type);
}

function insideNode(state: EditorState, name: string): boolean {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === name) return true;
  return false;
}

export function isButtonActive(state: EditorState, id: string): boolean {
  const markName = MARK_OF[id];
  if (markName) {
    const type = state.schema.marks[markName];
    return !!type && markActive(state, type);
  }
  const nodeName = NODE_OF[id];
  return !!nodeName && insideNode(state, nodeName);
}

function wantsTextToolbar(state: EditorState): boolean {
  const sel = state.selection;
  if (!(sel instanceof TextSelection) || sel.empty) return false;
  if (sel.$from.parent.type.spec.code || sel.$to.parent.type.spec.code) return false;
  return true;
}

function wantsTableToolbar(state: EditorState): boolean {
  return state.selection instanceof CellSelection || (state.selection.empty && isInTable(state));
}

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

// Centred over the anchor, 10 px above it, kept inside the pane.
export function toolbarPosition(
  anchor: Rect,
  pane: Rect,
  width: number,
  height: number,
): { left: number; top: number } {
  const centre = (anchor.left + anchor.right) / 2;
  const left = Math.max(
    pane.left + TOOLBAR_SIDE_INSET,
    Math.min(centre - width / 2, pane.right - TOOLBAR_SIDE_INSET - width),
  );
  const top = Math.max(pane.top + TOOLBAR_TOP_INSET, anchor.top - TOOLBAR_GAP - height);
  return { left, top };
}

// The box around both ends of a selection.
export function spanOf(a: Rect, b: Rect): Rect {
  return {
    left: Math.min(a.left, b.left),
    right: Math.max(a.right, b.right),
    top: Math.min(a.top, b.top),
    bottom: Math.max(a.bottom, b.bottom),
  };
}

function paneRect(view: EditorView): Rect {
  const pane = (view.dom as HTMLElement).closest(".editor-area__content") ?? view.dom.parentElement ?? view.dom;
  return pane.getBoundingClientRect();
}

// Draws again after view updates, focus changes and the events that move
// the selection or the page, but only while the toolbar shows or is about
// to: a key typed with no toolbar on screen renders nothing.
function useViewTick(view: EditorView, shown: () => boolean, drawn: boolean) {
  const [, setTick] = useState(0);
  const wanted = useRef(shown);
  wanted.current = shown;
  const wasDrawn = useRef(drawn);
  useLayoutEffect(() => {
    wasDrawn.current = drawn;
  });
  useEffect(() => {
    const bump = () => {
      if (!wasDrawn.current && !wanted.current()) return;
      setTick((t) => t + 1);
    };
    const off = onViewUpdate(view, bump);
    view.dom.addEventListener("focus", bump);
    view.dom.addEventListener("blur", bump);
    return () => {
      off();
      view.dom.removeEventListener("focus", bump);
      view.dom.removeEventListener("blur", bump);
    };
  }, [view]);
}

function usePointerDown(view: EditorView) {
  const [down, setDown] = useState(false);
  useEffect(() => {
    const press = () => setDown(true);
    const release = () => setDown(false);
    view.dom.addEventListener("pointerdown", press);
    window.addEventListener("pointerup", release, true);
    return () => {
      view.dom.removeEventListener("pointerdown", press);
      window.removeEventListener("pointerup", release, true);
    };
  }, [view]);
  return down;
}

// Re-measures after the events that move the selection or the page, while
// the toolbar may show.
function useRemeasure(view: EditorView, pointerDelay: number, shown: () => boolean) {
  const [tick, setTick] = useState(0);
  const wanted = useRef(shown);
  wanted.current = shown;
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const later = (ms: number) => () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => setTick((t) => t + 1), ms);
    };
    const now = () => {
      if (wanted.current()) setTick((t) => t + 1);
    };
    const onPointerUp = later(pointerDelay);
    const onResize = later(TOOLBAR_RESIZE_DELAY_MS);
    window.addEventListener("pointerup", onPointerUp, true);
    window.addEventListener("mouseup", onPointerUp, true);
    view.dom.addEventListener("keyup", now);
    window.addEventListener("resize", onResize);
    window.addEventListener("scroll", now, true);
    return () => {
      if (timer) clearTimeout(timer);
      window.removeEventListener("pointerup", onPointerUp, true);
      window.removeEventListener("mouseup", onPointerUp, true);
      view.dom.removeEventListener("keyup", now);
      window.removeEventListener("resize", onResize);
      window.removeEventListener("scroll", now, true);
    };
  }, [view, pointerDelay]);
  return tick;
}

// A floating toolbar of buttons, hidden until it has been placed.
export function FloatingToolbar<Id extends string>({
  barRef,
  className,
  label,
  style,
  buttons,
  active,
  onRun,
}: {
  barRef: RefObject<HTMLDivElement | null>;
  className: string;
  label: string;
  style: CSSProperties | null;
  buttons: ToolbarButton<Id>[];
  active(id: Id): boolean;
  onRun(id: Id): void;
}) {
  return (
    <div
      ref={barRef}
      className={`lirn-floating-toolbar ${className}`}
      role="toolbar"
      aria-label={label}
      style={style ?? { position: "fixed", visibility: "hidden" }}
    >
      {buttons.map((b) => (
        <span key={b.id} className="lirn-floating-toolbar__slot">
          <button
            type="button"
            className="lirn-floating-toolbar__button"
            aria-label={b.label}
            title={b.label}
            data-command={b.id}
            data-active={active(b.id) ? "true" : undefined}
            aria-pressed={active(b.id)}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => onRun(b.id)}
          >
            {b.text}
          </button>
          {b.divider && <span className="lirn-floating-toolbar__divider" role="separator" />}
        </span>
      ))}
    </div>
  );
}

const textWanted = (view: EditorView) => view.hasFocus() && wantsTextToolbar(view.state);
const tableWanted = (view: EditorView) => view.hasFocus() && wantsTableToolbar(view.state);

export function TextToolbar({ view }: { view: EditorView }) {
  const wanted = () => textWanted(view);
  const pressed = usePointerDown(view);
  const show = !pressed && textWanted(view);
  useViewTick(view, wanted, show);
  const tick = useRemeasure(view, TOOLBAR_POINTER_DELAY_MS, wanted);
  const bar = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<CSSProperties | null>(null);
  const range = useRef<{ from: number; to: number } | null>(null);

  useLayoutEffect(() => {
    if (!show || !bar.current) return;
    const { from, to } = view.state.selection;
    range.current = { from, to };
    try {
      const anchor = spanOf(view.coordsAtPos(from), view.coordsAtPos(to));
      const box = bar.current.getBoundingClientRect();
      const p = toolbarPosition(anchor, paneRect(view), box.width, box.height);
      setStyle({ position: "fixed", left: p.left, top: p.top });
    } catch {
      setStyle({ position: "fixed" });
    }
  }, [show, tick, view, view.state.selection.from, view.state.selection.to]);

  if (!show) return null;
  const run = (id: string) => {
    const r = range.current;
    if (r) view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, r.from, r.to)));
    const ctx = interactionContextOf(view);
    runEditorCommand(id, view, ctx.filePath, ctx.workspacePath);
    if (id !== "link") view.focus();
  };
  return (
    <FloatingToolbar
      barRef={bar}
      className="lirn-floating-toolbar--text"
      label="Formatting"
      style={style}
      buttons={TEXT_BUTTONS}
      active={(id) => isButtonActive(view.state, id)}
      onRun={run}
    />
  );
}

export function TableToolbar({ view }: { view: EditorView }) {
  const wanted = () => tableWanted(view);
  const show = tableWanted(view);
  useViewTick(view, wanted, show);
  const tick = useRemeasure(view, 0, wanted);
  const bar = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<CSSProperties | null>(null);
  const header = show && inHeaderRow(view.state);

  useLayoutEffect(() => {
    if (!show || !bar.current) return;
    const depth = tableDepth(view.state);
    const pos = depth >= 0 ? view.state.selection.$from.before(depth) : -1;
    const dom = pos >= 0 ? (view.nodeDOM(pos) as HTMLElement | null) : null;
    const wrapper = dom?.querySelector?.(".tableWrapper") ?? dom;
    if (!wrapper) return;
    const anchor = wrapper.getBoundingClientRect();
    const pane = paneRect(view);
    if (anchor.bottom < pane.top || anchor.top > pane.bottom) {
      setStyle({ position: "fixed", display: "none" });
      return;
    }
    const box = bar.current.getBoundingClientRect();
    const p = toolbarPosition(anchor, pane, box.width, box.height);
    setStyle({ position: "fixed", left: p.left, top: p.top });
  }, [show, tick, view, view.state]);

  if (!show) return null;
  const align = currentColumnAlignment(view.state);
  const buttons = TABLE_BUTTONS.filter(
    (b) => !(header && (b.id === "table-add-row-above" || b.id === "table-delete-row")),
  );
  return (
    <FloatingToolbar
      barRef={bar}
      className="lirn-floating-toolbar--table"
      label="Table"
      style={style}
      buttons={buttons}
      active={(id) => id === `table-align-${align}`}
      onRun={(id) => {
        runEditorCommand(id, view);
        view.focus();
      }}
    />
  );
}
