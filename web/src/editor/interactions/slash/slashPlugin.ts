import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { runEditorCommand } from "../commands";
import { interactionContextOf } from "../context";
import { interactionHooks } from "../hooks";
import { slashGroupsFor, slashQueryAt } from "./slashQuery";
import { closeSlashMenu, flatCommands, useSlashMenuStore } from "./slashStore";

const NO_REFOCUS = new Set(["link", "wikilink", "image", "inline-math", "properties"]);

export interface SlashContext {
  filePath: string;
  workspacePath: string;
}

function refreshSlashMenu(view: EditorView, fromInput: boolean): void {
  const s = useSlashMenuStore.getState();
  if (fromInput && s.suppressed) useSlashMenuStore.setState({ suppressed: false });
  if (useSlashMenuStore.getState().suppressed) return;
  const q = slashQueryAt(view.state);
  if (!q) {
    if (s.open && s.view === view) closeSlashMenu(false);
    return;
  }
  const groups = slashGroupsFor(view.state, q.query);
  const focused = s.open && s.query === q.query && s.view === view ? s.focused : 0;
  useSlashMenuStore.setState({ open: true, view, from: q.from, query: q.query, groups, focused });
}

// Deletes "/query", then runs the command.
export function runSlashCommand(view: EditorView, id: string, ctx: SlashContext): void {
  const s = useSlashMenuStore.getState();
  const to = view.state.selection.from;
  closeSlashMenu(false);
  if (s.from < to) view.dispatch(view.state.tr.delete(s.from, to));
  if (id === "image") {
    const pos = view.state.selection.from;
    Promise.resolve()
      .then(() => interactionHooks.openImageInsertion?.(view, pos, ctx.filePath, ctx.workspacePath))
      .catch(() => {
        console.error("[lirn] image file insertion failed");
        view.focus();
      });
    return;
  }
  runEditorCommand(id, view, ctx.filePath, ctx.workspacePath);
  if (!NO_REFOCUS.has(id)) view.focus();
}

export function slashMenuPlugin(): Plugin {
  return new Plugin({
    key: new PluginKey("lirn-slash-menu"),
    view(view) {
      const onInput = (e: Event) => {
        if (e instanceof KeyboardEvent && e.key === "Escape") return;
        refreshSlashMenu(view, true);
      };
      const onMouseUp = () => refreshSlashMenu(view, false);
      const dom = view.dom;
      dom.addEventListener("input", onInput);
      dom.addEventListener("keyup", onInput);
      dom.addEventListener("compositionend", onInput);
      dom.addEventListener("mouseup", onMouseUp);
      return {
        destroy() {
          dom.removeEventListener("input", onInput);
          dom.removeEventListener("keyup", onInput);
          dom.removeEventListener("compositionend", onInput);
          dom.removeEventListener("mouseup", onMouseUp);
          if (useSlashMenuStore.getState().view === view) useSlashMenuStore.setState({ open: false, view: null });
        },
      };
    },
    props: {
      handleKeyDown(view, event) {
        const s = useSlashMenuStore.getState();
        if (!s.open || s.view !== view) return false;
        const items = flatCommands(s.groups);
        switch (event.key) {
          case "ArrowDown":
          case "ArrowUp": {
            const d = event.key === "ArrowDown" ? 1 : -1;
            useSlashMenuStore.setState({ focused: Math.max(0, Math.min(s.focused + d, items.length - 1)) });
            return true;
          }
          case "Enter": {
            const item = items[s.focused];
            if (!item) return false;
            runSlashCommand(view, item.id, interactionContextOf(view));
            return true;
          }
          case "Escape":
            closeSlashMenu(true);
            return true;
          case "ArrowLeft":
          case "ArrowRight":
            closeSlashMenu(false);
            return false;
          default:
            return false;
        }
      },
    },
  });
}
