import { AllSelection, Plugin, PluginKey, TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { create } from "zustand";
import { logWarn } from "../../shared/log";
import type { ContextMenuItem } from "../../shared/ContextMenu";

// WebKitGTK would show its own menu (with Reload and Inspect) in the
// editor; ours takes its place.
export const useEditorContextMenuStore = create<{ view: EditorView | null; x: number; y: number }>()(() => ({
  view: null,
  x: 0,
  y: 0,
}));

export function editorContextMenuPlugin(): Plugin {
  return new Plugin({
    key: new PluginKey("lirn-editor-context-menu"),
    props: {
      handleDOMEvents: {
        contextmenu(view, event) {
          event.preventDefault();
          // A right click outside the selection moves the caret there first.
          try {
            const pos = view.posAtCoords({ left: event.clientX, top: event.clientY });
            const { from, to } = view.state.selection;
            if (pos && (pos.pos < from || pos.pos > to)) {
              view.dispatch(view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(pos.pos))));
            }
          } catch {
            // No layout to hit-test against: keep the selection.
          }
          useEditorContextMenuStore.setState({ view, x: event.clientX, y: event.clientY });
          return true;
        },
      },
    },
  });
}

async function pasteFromClipboard(view: EditorView) {
  try {
    const clip = navigator.clipboard;
    if (clip && "read" in clip) {
      const items = await clip.read();
      for (const item of items) {
        if (item.types.includes("text/html")) {
          const html = await (await item.getType("text/html")).text();
          view.pasteHTML(html);
          return;
        }
      }
    }
    const text = await navigator.clipboard.readText();
    view.pasteText(text);
  } catch (error) {
    logWarn("paste from the menu failed", error);
  }
}

export function editorMenuItems(view: EditorView): ContextMenuItem[] {
  const empty = view.state.selection.empty;
  const exec = (cmd: "cut" | "copy") => () => {
    view.focus();
    if (!document.execCommand(cmd)) logWarn(`${cmd} from the menu was refused`);
  };
  const items: ContextMenuItem[] = [];
  if (!empty) {
    items.push({ label: "Cut", shortcut: "⌘X", action: exec("cut") });
    items.push({ label: "Copy", shortcut: "⌘C", action: exec("copy") });
  }
  items.push({
    label: "Paste",
    shortcut: "⌘V",
    action: () => {
      view.focus();
      void pasteFromClipboard(view);
    },
  });
  items.push({ divider: true });
  items.push({
    label: "Select All",
    shortcut: "⌘A",
    action: () => {
      view.focus();
      view.dispatch(view.state.tr.setSelection(new AllSelection(view.state.doc)));
    },
  });
  return items;
}
