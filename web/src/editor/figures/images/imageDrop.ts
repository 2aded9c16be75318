// Image files dropped from the file manager onto a note of a workspace: the
// window's drop handling finds this editor under the pointer and hands over
// the paths. A file inside the workspace is linked where it is; any other is
// copied into "assets" under a free name. Inserted at the drop point.
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";
import { registerImageDropTarget } from "./imageTargets";
import { logWarn } from "../../../shared/log";
import { parentPath } from "../../../shared/paths";
import { editorContextOf } from "../../activeEditorView";
import { materializeImageFile } from "./imageInsertPopover";
import { relativeImageSource } from "./imageSources";

function dropPosition(view: EditorView, point: { x: number; y: number }): number {
  try {
    return view.posAtCoords({ left: point.x, top: point.y })?.pos ?? view.state.selection.from;
  } catch {
    // No layout to ask (a hidden pane): the caret's place.
    return view.state.selection.from;
  }
}

async function insertDroppedImages(
  view: EditorView,
  paths: string[],
  point: { x: number; y: number },
): Promise<number> {
  const context = editorContextOf(view);
  const image = view.state.schema.nodes.image;
  if (!context?.workspacePath || !image) return 0;
  const { filePath, workspacePath } = context;
  const stored: string[] = [];
  for (const path of paths) {
    try {
      stored.push(await materializeImageFile(path, filePath, workspacePath));
    } catch (error) {
      // The rest of the drop still goes in.
      logWarn("dropped image could not be materialized:", path, error);
    }
  }
  if (!stored.length || view.isDestroyed) return 0;
  try {
    let at = dropPosition(view, point);
    let tr = view.state.tr;
    for (const path of stored) {
      const alt = path.slice(path.lastIndexOf("/") + 1).replace(/\.[^.]+$/, "");
      const node = image.create({
        src: relativeImageSource(parentPath(filePath), path),
        alt,
        title: "",
      });
      const before = tr.doc.content.size;
      tr = tr.insert(Math.min(at, before), node);
      at = Math.min(at, before) + (tr.doc.content.size - before);
    }
    view.dispatch(tr.scrollIntoView());
    view.focus();
    return stored.length;
  } catch (error) {
    logWarn("dropped image insertion failed", error);
    return 0;
  }
}

const imageDropKey = new PluginKey("lirn-image-drop");

export const imageDropPlugin = $prose(
  () =>
    new Plugin({
      key: imageDropKey,
      view(view) {
        let unregister: (() => void) | null = null;
        let registered: string | null = null;
        const sync = () => {
          const context = editorContextOf(view);
          const key = context ? `${context.filePath}\n${context.workspacePath}` : "";
          if (key === registered) return;
          registered = key;
          unregister?.();
          unregister = context
            ? registerImageDropTarget({
                element: view.dom,
                filePath: context.filePath,
                workspacePath: context.workspacePath || null,
                insertImages: (paths, point) => insertDroppedImages(view, paths, point),
              })
            : null;
        };
        // The note's context is set once the editor's plugin views exist.
        queueMicrotask(sync);
        return {
          update: sync,
          destroy: () => unregister?.(),
        };
      },
    }),
);
