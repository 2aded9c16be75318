import { useEffect, useMemo, type RefObject } from "react";
import type { EditorView } from "@milkdown/kit/prose/view";
import { ContextMenu } from "../../shared/ContextMenu";
import { setInteractionContext } from "./context";
import { editorMenuItems, useEditorContextMenuStore } from "./editorContextMenu";
import { findControllerOf } from "./find/findPlugin";
import { connectFindTarget } from "../../stores/findBar";
import { PaneFindBar } from "../../find-bar/PaneFindBar";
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

  const register = () => (view ? connectFindTarget(findControllerOf(view)) : null);

  // Presses inside the overlays are theirs, not the editor shell's.
  return (
    <div className="lirn-editor-overlays" onMouseDown={(e) => e.stopPropagation()}>
      <PaneFindBar filePath={filePath} active={active} register={register} />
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
