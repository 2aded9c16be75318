// The formula pop-up: edits an inline formula's LaTeX with a live error line;
// arrow keys at its ends leave it on that side.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { logWarn } from "../../shared/log";
import { closeMathEditor, useMathEditorStore, type MathCommitSide } from "./mathEditorStore";
import { placePopup } from "./placement";
import { SCROLL_GRACE_MS } from "./usePopupDismissal";

const INITIAL_SIZE = { width: 360, height: 64 };
const MAX_LINES = 8;

// Which side a key leaves the formula on, or null when it stays.
export function mathKeySide(
  e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean },
  caret: { start: number; end: number; length: number },
  oneLine: boolean,
): MathCommitSide | null {
  if (e.key === "Enter" || e.key === "Escape") return "after";
  if (e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return null;
  const collapsed = caret.start === caret.end;
  const atStart = collapsed && caret.start === 0;
  const atEnd = collapsed && caret.end === caret.length;
  switch (e.key) {
    case "ArrowUp":
      return oneLine || atStart ? "before" : null;
    case "ArrowDown":
      return oneLine || atEnd ? "after" : null;
    case "ArrowLeft":
      return atStart ? "before" : null;
    case "ArrowRight":
      return atEnd ? "after" : null;
    default:
      return null;
  }
}

function lineHeightOf(el: HTMLElement): number {
  const lh = parseFloat(getComputedStyle(el).lineHeight);
  return Number.isFinite(lh) && lh > 0 ? lh : 18;
}

export function MathEditor() {
  const s = useMathEditorStore();
  const ref = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLTextAreaElement>(null);
  const [text, setText] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [style, setStyle] = useState<CSSProperties>({});
  const [placement, setPlacement] = useState<"below" | "above">("below");
  const latestPreview = useRef(0);
  const textRef = useRef(text);
  textRef.current = text;

  const runPreview = (value: string) => {
    const preview = useMathEditorStore.getState().preview;
    if (!preview) return;
    const ticket = ++latestPreview.current;
    preview(value).then(
      (err) => {
        if (ticket === latestPreview.current) setError(err);
      },
      (err: unknown) => {
        logWarn("formula preview failed", err);
        if (ticket === latestPreview.current) setError(err instanceof Error ? err.message : String(err));
      },
    );
  };

  const fit = () => {
    const el = input.current;
    if (!el) return;
    const style = getComputedStyle(el);
    const pad = (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0);
    el.style.height = "auto";
    const max = lineHeightOf(el) * MAX_LINES + pad;
    el.style.height = `${Math.min(el.scrollHeight, max)}px`;
    el.style.overflowY = el.scrollHeight > max ? "auto" : "hidden";
  };

  // Each opening starts from its formula, caret at the end.
  useEffect(() => {
    if (!s.open) return;
    setText(s.value);
    setError(null);
    runPreview(s.value);
    requestAnimationFrame(() => {
      const el = input.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
      fit();
    });
  }, [s.session, s.open, s.value]);

  useLayoutEffect(() => {
    if (!s.open) return;
    const box = ref.current?.getBoundingClientRect();
    const size = box && box.width > 0 ? { width: box.width, height: box.height } : INITIAL_SIZE;
    const at = placePopup(s.anchor, size, { width: window.innerWidth, height: window.innerHeight });
    setStyle({ left: at.left, top: at.top });
    setPlacement(at.placement);
  }, [s.open, s.anchor]);

  const commit = (side: MathCommitSide) => {
    const st = useMathEditorStore.getState();
    if (!st.open) return;
    const done = st.commit;
    closeMathEditor();
    done?.(textRef.current, side);
  };
  const commitRef = useRef(commit);
  commitRef.current = commit;

  useEffect(() => {
    if (!s.open) return;
    const openedAt = Date.now();
    const onPress = (e: MouseEvent) => {
      if (e.target instanceof Element && e.target.closest(".math-editor, .lirn-math--editing")) return;
      commitRef.current("after");
    };
    const onScroll = (e: Event) => {
      if (e.target instanceof Node && ref.current?.contains(e.target)) return;
      if (Date.now() - openedAt >= SCROLL_GRACE_MS) commitRef.current("away");
    };
    window.addEventListener("mousedown", onPress, true);
    window.addEventListener("scroll", onScroll, true);
    return () => {
      window.removeEventListener("mousedown", onPress, true);
      window.removeEventListener("scroll", onScroll, true);
    };
  }, [s.open, s.session]);

  if (!s.open && !s.closing) return null;
  const onKey = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    const el = e.currentTarget;
    const cs = getComputedStyle(el);
    const content = el.scrollHeight - (parseFloat(cs.paddingTop) || 0) - (parseFloat(cs.paddingBottom) || 0);
    const oneLine = content < lineHeightOf(el) * 1.5;
    const side = mathKeySide(e, { start: el.selectionStart, end: el.selectionEnd, length: el.value.length }, oneLine);
    if (!side) return;
    e.preventDefault();
    e.stopPropagation();
    commit(side);
  };
  return (
    <div
      ref={ref}
      className="math-editor"
      role="dialog"
      aria-label="Edit formula"
      data-closing={s.closing ? "true" : undefined}
      data-placement={placement}
      style={style}
    >
      <textarea
        ref={input}
        className="math-editor__input"
        rows={1}
        spellCheck={false}
        autoComplete="off"
        autoCapitalize="off"
        aria-label="LaTeX source"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          runPreview(e.target.value);
          fit();
        }}
        onKeyDown={onKey}
      />
      <div className="math-editor__error" role="status" aria-live="polite">
        {error ?? ""}
      </div>
    </div>
  );
}
