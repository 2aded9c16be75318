// The link editor pop-up: add, edit, open or remove the link over a range.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { useLinkEditorStore } from "../interactions/popupStores";
import { followLink, isFollowable } from "./followLink";
import { normalizeLink } from "../../documents/linkTargets";
import { placePopup } from "./placement";
import { usePopupDismissal } from "./usePopupDismissal";

const INITIAL_SIZE = { width: 360, height: 176 };

export function LinkEditor() {
  const s = useLinkEditorStore();
  const ref = useRef<HTMLDivElement>(null);
  const linkInput = useRef<HTMLInputElement>(null);
  const [text, setText] = useState("");
  const [href, setHref] = useState("");
  const [style, setStyle] = useState<CSSProperties>({});
  const session = useRef(0);

  // Each opening starts from the store's seed.
  useEffect(() => {
    if (!s.open) return;
    session.current++;
    setText(s.initialLabel);
    setHref(s.initialHref);
    requestAnimationFrame(() => {
      linkInput.current?.focus();
      linkInput.current?.select();
    });
  }, [s.open, s.target, s.from, s.to, s.initialHref, s.initialLabel]);

  useLayoutEffect(() => {
    if (!s.open) return;
    const box = ref.current?.getBoundingClientRect();
    const size = box && box.width > 0 ? { width: box.width, height: box.height } : INITIAL_SIZE;
    const at = placePopup(s.coords, size, { width: window.innerWidth, height: window.innerHeight });
    setStyle({ left: at.left, top: at.top });
  }, [s.open, s.coords]);

  const close = () => useLinkEditorStore.getState().close();

  const apply = (refocus: boolean) => {
    const st = useLinkEditorStore.getState();
    const target = st.target;
    if (!target) return close();
    const link = normalizeLink(href);
    if (link) {
      target.applyLink(st.from, st.to, link, text.trim());
      if (refocus) target.focus();
    } else {
      target.restoreSelection(st.from, st.to);
      if (refocus) target.focus();
    }
    close();
  };

  const cancel = () => {
    const st = useLinkEditorStore.getState();
    st.target?.restoreSelection(st.from, st.to);
    st.target?.focus();
    close();
  };

  const remove = () => {
    const st = useLinkEditorStore.getState();
    st.target?.removeLink(st.from, st.to);
    st.target?.focus();
    close();
  };

  const initialLink = normalizeLink(s.initialHref);
  const canOpen = s.editingExisting && initialLink !== null && isFollowable(initialLink, s.filePath);
  const open = () => {
    const link = normalizeLink(href);
    const view = useLinkEditorStore.getState().target?.view;
    const file = useLinkEditorStore.getState().filePath;
    if (!link || !isFollowable(link, file)) return;
    close();
    void followLink(link, file, view);
  };

  // A press outside or a page scroll commits quietly.
  usePopupDismissal(s.open, ref, () => {
    const st = useLinkEditorStore.getState();
    const changed = href !== st.initialHref || text !== st.initialLabel;
    const link = normalizeLink(href);
    if (changed && link && st.target) st.target.applyLink(st.from, st.to, link, text.trim());
    close();
  });

  if (!s.open && !s.closing) return null;
  const keys = (e: React.KeyboardEvent) => {
    if (e.key === "Enter") {
      e.preventDefault();
      apply(true);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      cancel();
    }
  };
  const noFocus = (e: React.MouseEvent) => e.preventDefault();
  return (
    <div
      ref={ref}
      className="link-editor"
      role="dialog"
      aria-label={s.editingExisting ? "Edit link" : "Add link"}
      data-closing={s.closing ? "true" : undefined}
      style={style}
      onKeyDown={keys}
    >
      <div className="link-editor__fields">
        <label className="link-editor__field">
          <span>Text</span>
          <input
            className="link-editor__input"
            value={text}
            placeholder={s.initialHref ? "Link text" : "Defaults to the link"}
            onChange={(e) => setText(e.target.value)}
          />
        </label>
        <label className="link-editor__field">
          <span>Link</span>
          <input
            ref={linkInput}
            className="link-editor__input"
            value={href}
            placeholder="URL or workspace path"
            onChange={(e) => setHref(e.target.value)}
          />
        </label>
      </div>
      <div className="link-editor__actions">
        {s.editingExisting ? (
          <button
            type="button"
            className="link-editor__btn link-editor__btn--remove"
            onMouseDown={noFocus}
            onClick={remove}
          >
            Remove
          </button>
        ) : null}
        <span className="link-editor__spacer" />
        {canOpen ? (
          <button type="button" className="link-editor__btn" onMouseDown={noFocus} onClick={open}>
            Open
          </button>
        ) : null}
        <button type="button" className="link-editor__btn" onMouseDown={noFocus} onClick={cancel}>
          Cancel
        </button>
        <button
          type="button"
          className="link-editor__btn link-editor__btn--primary"
          onMouseDown={noFocus}
          onClick={() => apply(true)}
        >
          {s.editingExisting ? "Update" : "Apply"}
        </button>
      </div>
    </div>
  );
}
