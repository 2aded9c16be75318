// Which editor view is active: the one that last had focus. Commands, the
// link editor and the quit flush act on it.
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { quitSteps } from "../shared/quit";
import { emitMarkdownNow } from "./markdownSyncPlugin";

export interface ActiveEditorContext {
  filePath: string;
  workspacePath: string;
}

export interface LinkHost {
  hasFocus(): boolean;
  selectionEmpty(): boolean;
  openLinkEditor(): void;
}

let activeView: EditorView | null = null;
const contexts = new WeakMap<EditorView, ActiveEditorContext>();
let linkHost: { host: LinkHost; owner?: unknown } | null = null;

export const getActiveEditorView = (): EditorView | null => activeView;

// The note an editor view shows.
export const editorContextOf = (view: EditorView): ActiveEditorContext | null => contexts.get(view) ?? null;

export function setActiveLinkHost(host: LinkHost | null, owner?: unknown): void {
  if (host) {
    linkHost = { host, owner };
    return;
  }
  if (owner === undefined || linkHost?.owner === owner) linkHost = null;
}

// Ctrl+K opens the link editor for the focused editor's selection; the
// caller toggles the palette when this gives false.
export function openLinkEditorForSelection(): boolean {
  const host = linkHost?.host;
  if (!host || !host.hasFocus() || host.selectionEmpty()) return false;
  host.openLinkEditor();
  return true;
}

const activeViewKey = new PluginKey("lirn-active-view");

export function createActiveViewPlugin(context: ActiveEditorContext): Plugin {
  return new Plugin({
    key: activeViewKey,
    view(view) {
      contexts.set(view, context);
      if (view.hasFocus()) activeView = view;
      const onFocus = () => {
        activeView = view;
      };
      // A pending edit of a blurred editor still reaches the file through
      // the save engine's pending-edit flush.
      const onBlur = () => {
        if (activeView === view) activeView = null;
      };
      view.dom.addEventListener("focus", onFocus);
      view.dom.addEventListener("blur", onBlur);
      return {
        destroy() {
          view.dom.removeEventListener("focus", onFocus);
          view.dom.removeEventListener("blur", onBlur);
          contexts.delete(view);
          if (activeView === view) activeView = null;
          if (linkHost?.owner === view) linkHost = null;
        },
      };
    },
  });
}

// The quit flush asks the active editor for its newest text first.
quitSteps.emitEditors.push(() => {
  if (activeView) emitMarkdownNow(activeView);
});
