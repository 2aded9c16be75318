import { Plugin, PluginKey, type EditorState } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { useWikilinkPickerStore, type WikilinkPickerState } from "./popupStores";
import { popupTargetFor } from "./popupTarget";

const LEAF = "\uFFFC";

export interface WikilinkTrigger {
  from: number;
  to: number;
  query: string;
}

// "[[name" before the caret, not yet closed on this line.
export function wikilinkTriggerAt(state: EditorState): WikilinkTrigger | null {
  const sel = state.selection;
  if (!sel.empty || !sel.$from.parent.isTextblock) return null;
  const $from = sel.$from;
  const parent = $from.parent;
  const before = parent.textBetween(0, $from.parentOffset, undefined, LEAF);
  const after = parent.textBetween($from.parentOffset, parent.content.size, undefined, LEAF);
  const open = before.lastIndexOf("[[");
  if (open < 0) return null;
  const query = before.slice(open + 2);
  if (/[\]|\r\n]/.test(query)) return null;
  const close = after.indexOf("]]");
  if (close >= 0) {
    const head = after.slice(0, close);
    if (!/[\r\n]/.test(head) && !head.includes("[[")) return null;
  }
  return { from: sel.from - query.length - 2, to: sel.from, query };
}

function caretCoords(view: EditorView) {
  try {
    const c = view.coordsAtPos(view.state.selection.from);
    return { left: c.left, top: c.top, bottom: c.bottom };
  } catch {
    return null;
  }
}

const mine = (s: WikilinkPickerState, view: EditorView) => s.open && s.source === "inline" && s.target?.view === view;

// Opens the wikilink picker while "[[" is being typed and closes it when the
// trigger no longer holds.
export function wikilinkTriggerPlugin(): Plugin {
  return new Plugin({
    key: new PluginKey("lirn-wikilink-picker"),
    view(view) {
      const onBlur = () => {
        const s = useWikilinkPickerStore.getState();
        if (mine(s, view)) s.close();
      };
      view.dom.addEventListener("blur", onBlur);
      return {
        update(v) {
          const store = useWikilinkPickerStore.getState();
          if (!v.hasFocus()) {
            if (mine(store, v)) store.close();
            return;
          }
          const trigger = wikilinkTriggerAt(v.state);
          if (!trigger) {
            store.clearDismissed();
            if (mine(store, v)) store.close();
            return;
          }
          if (!store.open && store.dismissedFrom === trigger.from) return;
          if (mine(store, v)) {
            if (store.to !== trigger.to || store.query !== trigger.query)
              store.updateInline({ to: trigger.to, query: trigger.query, coords: caretCoords(v) });
            return;
          }
          store.openPicker({
            target: popupTargetFor(v),
            from: trigger.from,
            to: trigger.to,
            source: "inline",
            query: trigger.query,
            coords: caretCoords(v),
          });
        },
        destroy() {
          view.dom.removeEventListener("blur", onBlur);
          // The view is going: close without drawing in it.
          if (mine(useWikilinkPickerStore.getState(), view)) {
            useWikilinkPickerStore.setState({ target: null });
            useWikilinkPickerStore.getState().close();
          }
        },
      };
    },
    props: {
      handleKeyDown(view, event) {
        const s = useWikilinkPickerStore.getState();
        if (!mine(s, view)) return false;
        switch (event.key) {
          case "ArrowDown":
          case "ArrowUp":
            s.moveFocus(event.key === "ArrowDown" ? 1 : -1);
            return true;
          case "Enter":
            if (s.resultCount > 0 && s.confirm) s.confirm(s.focusedIndex);
            else s.dismiss();
            return true;
          case "Escape":
            s.dismiss();
            return true;
          default:
            return false;
        }
      },
    },
  });
}
