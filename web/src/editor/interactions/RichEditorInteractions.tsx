import { useEffect, useLayoutEffect, useMemo, useState, type CSSProperties, type RefObject } from "react";
import type { EditorView } from "@milkdown/kit/prose/view";
import { hasPrimaryModifier } from "../../shared/keys";
import { ContextMenu } from "./ContextMenu";
import { setInteractionContext } from "./context";
import { editorMenuItems, useEditorContextMenuStore } from "./editorContextMenu";
import { FindBar } from "./find/FindBar";
import { findControllerOf } from "./find/findPlugin";
import { connectFindTarget, openFindBar, useFindBarStore } from "./find/findStore";
import { SlashMenu } from "./slash/SlashMenu";
import { TableToolbar, TextToolbar } from "./Toolbars";
import { useInteractionViews } from "./viewRegistry";
import "./interactions.css";

export interface RichEditorInteractionsProps {
  // The element holding the editor's view.
  shellRef: RefObject<HTMLElement | null>;
  filePath: string;
  workspacePath: string;
  active: boolean;
  // The plain-text editor has no Markdown: only find and the context menu.
  plain?: boolean;
}

function useShellView(shellRef: RefObject<HTMLElement | null>): EditorView | null {
  const views = useInteractionViews((s) => s.views);
  return useMemo(() => views.find((v) => shellRef.current?.contains(v.dom)) ?? null, [views, shellRef]);
}

// The overlays of one rich editor: slash menu, toolbars, find bar and the
// editor's context menu.
export function RichEditorInteractions({
  shellRef,
  filePath,
  workspacePath,
  active,
  plain,
}: RichEditorInteractionsProps) {
  const view = useShellView(shellRef);
  const menu = useEditorContextMenuStore();

  useEffect(() => {
    if (view) setInteractionContext(view, { filePath, workspacePath });
  }, [view, filePath, workspacePath]);

  // Ctrl+F from anywhere in the window while this note's tab is active.
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || !hasPrimaryModifier(e) || e.shiftKey || e.altKey || e.key.toLowerCase() !== "f") return;
      e.preventDefault();
      openFindBar();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active]);

  const register = () => (view ? connectFindTarget(findControllerOf(view)) : null);
  const findOpen = useFindBarStore((s) => s.open);
  const [findStyle, setFindStyle] = useState<CSSProperties>({});
  useLayoutEffect(() => {
    if (!findOpen || !active) return;
    const place = () => {
      const pane = shellRef.current?.closest(".editor-area__content")?.getBoundingClientRect();
      if (pane)
        setFindStyle({
          position: "fixed",
          top: pane.top + 8,
          right: Math.max(8, window.innerWidth - pane.right + 16),
          zIndex: 60,
        });
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [findOpen, active, shellRef]);

  // Presses inside the overlays are theirs, not the editor shell's.
  return (
    <div className="lirn-editor-overlays" onMouseDown={(e) => e.stopPropagation()}>
      <div className="lirn-find-bar-anchor" style={findStyle}>
        <FindBar filePath={filePath} active={active} register={register} />
      </div>
      {view && (
        <>
          {!plain && (
            <>
              <SlashMenu view={view} context={{ filePath, workspacePath }} />
              <TextToolbar view={view} />
              <TableToolbar view={view} />
            </>
          )}
          {menu.view === view && (
            <ContextMenu
              x={menu.x}
              y={menu.y}
              items={editorMenuItems(view)}
              boundary={shellRef.current?.closest<HTMLElement>(".editor-area__content") ?? null}
              onClose={() => useEditorContextMenuStore.setState({ view: null })}
            />
          )}
        </>
      )}
    </div>
  );
}
