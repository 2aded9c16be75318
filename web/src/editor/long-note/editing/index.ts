export { typingKeymap, markExitKeymap, wordKeymap, editingKeymap, baseKeymap } from "./keys/keymap";
export { structureFilter } from "./keys/filters";
export { pendingMarks } from "./inline/pendingMarks";
export { toggleMark } from "./inline/marks";
export { UserEvent } from "./userEvents";
export { tableEditing } from "./tables/tableKeys";
export { openCell, closeCell, isCellEditorOpenIn, cellEdit, cellElementLookup } from "./tables/cellEditor";
export { tableCommand, insertTable, type TableCommandId } from "./tables/commands";
export {
  LONG_NOTE_SLASH_IDS,
  slashTextBefore,
  removeSlashText,
  runSlashCommand,
  runToolbarAction,
  activeToolbarMarks,
} from "./hosts";
