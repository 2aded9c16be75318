// The wikilink picker: notes of the workspace ranked for the query; choosing
// one writes "[[name]]" over the picker's range.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { FileName } from "../../shared/FileName";
import { normalizePath } from "../../shared/paths";
import { queryKeys } from "../../stores/queryClient";
import { recentFilesOf } from "../../stores/recentFiles";
import { readWorkspaceTree, treeFilePaths } from "../../stores/workspaceTree";
import { interactionContextOf } from "../interactions/context";
import { useWikilinkPickerStore } from "../interactions/popupStores";
import { placePopup } from "./placement";
import { usePopupDismissal } from "./usePopupDismissal";
import { rankWikilinkNotes, type PickerNote } from "./wikilinkRanking";

const INITIAL_SIZE = { width: 360, height: 300 };

export function WikilinkPicker() {
  const s = useWikilinkPickerStore();
  const ref = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const [typed, setTyped] = useState("");
  const [style, setStyle] = useState<CSSProperties>({});
  const keyboardMove = useRef(false);
  const workspace = s.target ? interactionContextOf(s.target.view).workspacePath : "";
  const tree = useQuery({
    queryKey: queryKeys.directory(workspace),
    queryFn: () => readWorkspaceTree(workspace),
    enabled: workspace !== "" && s.open,
    staleTime: Infinity,
  });
  const files = useMemo(() => treeFilePaths(tree.data), [tree.data]);
  const query = s.source === "slash" ? typed : s.query;
  const results = useMemo(() => {
    if (!s.open) return [];
    // Recent files gone from the tree (renamed, moved, deleted) are not offered.
    const inTree = new Set(files.map(normalizePath));
    const recent = workspace ? recentFilesOf(workspace) : [];
    return rankWikilinkNotes(query, files, tree.data ? recent.filter((p) => inTree.has(normalizePath(p))) : recent);
  }, [s.open, query, files, tree.data, workspace]);

  // The slash picker's own input starts empty for each new range.
  useEffect(() => {
    if (!s.open || s.source !== "slash") return;
    setTyped("");
    requestAnimationFrame(() => input.current?.focus());
  }, [s.open, s.source, s.target, s.from]);

  const choose = (note: PickerNote | undefined) => {
    const st = useWikilinkPickerStore.getState();
    if (!note || !st.target) return;
    st.target.insertWikilink(st.from, st.to, note.name);
    st.target.focus();
    st.clearDismissed();
    st.close();
  };
  const chooseRef = useRef(choose);
  chooseRef.current = choose;
  const resultsRef = useRef(results);
  resultsRef.current = results;

  useEffect(() => {
    if (!s.open) return;
    useWikilinkPickerStore.setState({ confirm: (i: number) => chooseRef.current(resultsRef.current[i]) });
    return () => useWikilinkPickerStore.setState({ confirm: null });
  }, [s.open]);

  useEffect(() => {
    useWikilinkPickerStore.getState().setResultCount(results.length);
  }, [results.length]);

  useLayoutEffect(() => {
    if (!s.open) return;
    const box = ref.current?.getBoundingClientRect();
    const size = box && box.width > 0 ? { width: box.width, height: box.height } : INITIAL_SIZE;
    const at = placePopup(s.coords, size, { width: window.innerWidth, height: window.innerHeight });
    setStyle({ left: at.left, top: at.top });
  }, [s.open, s.coords]);

  // Keyboard moves (from the input or the editor) bring the item into view.
  useEffect(() => {
    if (!s.open) return;
    if (keyboardMove.current || s.source === "inline") {
      list.current
        ?.querySelector<HTMLElement>(`[data-index="${s.focusedIndex}"]`)
        ?.scrollIntoView?.({ block: "nearest" });
    }
    keyboardMove.current = false;
  }, [s.focusedIndex, s.open, s.source]);

  usePopupDismissal(s.open, ref, () => {
    const st = useWikilinkPickerStore.getState();
    st.dismiss();
  });

  if (!s.open && !s.closing) return null;
  const onKey = (e: React.KeyboardEvent) => {
    const st = useWikilinkPickerStore.getState();
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      keyboardMove.current = true;
      st.moveFocus(e.key === "ArrowDown" ? 1 : -1);
    } else if (e.key === "Enter") {
      e.preventDefault();
      choose(results[st.focusedIndex]);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      const target = st.target;
      st.dismiss();
      target?.focus();
    }
  };
  const showFolder = results.some((r) => r.folder !== null);
  return (
    <div
      ref={ref}
      className="wikilink-picker"
      role="dialog"
      aria-label="Insert wikilink"
      data-closing={s.closing ? "true" : undefined}
      style={style}
    >
      {s.source === "slash" ? (
        <input
          ref={input}
          className="wikilink-picker__input"
          value={typed}
          placeholder="Search notes to link..."
          onChange={(e) => {
            setTyped(e.target.value);
            useWikilinkPickerStore.getState().setFocusedIndex(0);
          }}
          onKeyDown={onKey}
        />
      ) : null}
      <div
        ref={list}
        className="wikilink-picker__results"
        role="listbox"
        data-folders={showFolder ? "true" : undefined}
      >
        {results.length === 0 ? <div className="wikilink-picker__empty">No notes found</div> : null}
        {results.map((r, i) => (
          <button
            key={r.path}
            type="button"
            role="option"
            aria-selected={i === s.focusedIndex}
            className="wikilink-picker__item"
            data-index={i}
            data-focused={i === s.focusedIndex ? "true" : undefined}
            onMouseDown={(e) => {
              e.preventDefault();
              choose(r);
            }}
            onMouseEnter={() => useWikilinkPickerStore.getState().setFocusedIndex(i)}
          >
            <span className="file-name">
              <FileName name={r.name} />
            </span>
            {r.folder !== null ? <span className="wikilink-picker__item-parent">{r.folder}</span> : null}
          </button>
        ))}
      </div>
    </div>
  );
}
