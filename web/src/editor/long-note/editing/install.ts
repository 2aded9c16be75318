// Puts the editing keys, filters, typing rules and marks into the long-note editor's slots.
import { keymap } from "@codemirror/view";
import { registerLongNoteExtension } from "../slots";
import { baseKeymap, editingKeymap, markExitKeymap, typingKeymap, wordKeymap } from "./keys/keymap";
import { structureFilter } from "./keys/filters";
import { enterAfterRule, objectSelection, ruleClick } from "./keys/objects";
import { gapCaret } from "./keys/gapKeys";
import { pendingMarks } from "./inline/pendingMarks";
import { lastConversion } from "./inline/typingRules";
import { composeClear, typingInput } from "./typedInput";
import { tableEditing } from "./tables/tableKeys";
import { tableWidgets } from "./tables/tableWidget";
import { registerActionHooks } from "../../../shared/hooks";
import { activeLongNoteTracker, formatActiveLongNote } from "./menus/activeLongNote";
import { longNoteSlashMenu } from "./menus/slashMenu";
import { longNoteToolbar } from "./menus/toolbar";

registerLongNoteExtension("objectKeys", () => gapCaret());
registerLongNoteExtension("wordMotion", () => keymap.of(wordKeymap));
registerLongNoteExtension("typingRules", () => [
  pendingMarks,
  lastConversion,
  typingInput,
  composeClear,
  keymap.of(typingKeymap),
]);
registerLongNoteExtension("markExit", () => keymap.of(markExitKeymap));
registerLongNoteExtension("editingKeymap", () => [keymap.of(editingKeymap), structureFilter]);
registerLongNoteExtension("baseKeymap", () => keymap.of(baseKeymap));
registerLongNoteExtension("tables", () => tableEditing());
registerLongNoteExtension("blockWidgets", () => tableWidgets());
registerLongNoteExtension("ruleSelection", () => [
  objectSelection,
  ruleClick,
  keymap.of([{ key: "Enter", run: enterAfterRule }]),
]);
registerLongNoteExtension("typingRules", (context) => [
  activeLongNoteTracker(context.filePath),
  longNoteSlashMenu(context.filePath),
  longNoteToolbar(context.filePath),
]);

registerActionHooks({ formatLongNote: formatActiveLongNote });
