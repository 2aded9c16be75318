// Puts the rich editor's commands into the action list.
import { registerActionHooks } from "../../shared/hooks";
import { activeTab, useWorkspaceStore } from "../../stores/workspace";
import { runEditorCommand } from "./commands";
import { interactionContextOf } from "./context";
import { useInteractionViews } from "./viewRegistry";

// The palette holds the focus while its row runs, so the view is found by
// the active tab's file, the focused one first.
function activeRichView() {
  const path = activeTab(useWorkspaceStore.getState())?.filePath;
  if (!path) return null;
  const views = useInteractionViews.getState().views.filter((v) => interactionContextOf(v).filePath === path);
  return views.find((v) => v.hasFocus()) ?? views[0] ?? null;
}

export function registerRichEditorActions(): () => void {
  return registerActionHooks({
    toggleInlineCode: () => {
      const view = activeRichView();
      if (!view) return;
      const { filePath, workspacePath } = interactionContextOf(view);
      runEditorCommand("inline-code", view, filePath, workspacePath);
      view.focus();
    },
  });
}
