// The features that own the action list's commands register them here when
// the window's layout is set up; a long note's marks come with its editor.
import { registerUseInAgentActions } from "../../agent-bridge/actions";
import { registerDataViewActions } from "../../stores/findQueue";
import { registerRichEditorActions } from "../../editor/interactions/actions";
import { registerPdfExportActions } from "../../pdf/actions";

export function registerActionHandlers(): () => void {
  const offs = [
    registerUseInAgentActions(),
    registerPdfExportActions(),
    registerRichEditorActions(),
    registerDataViewActions(),
  ];
  return () => offs.forEach((off) => off());
}
