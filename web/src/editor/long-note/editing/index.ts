export { longNoteEditing } from "./longNoteEditing";
export { typingKeymap, markExitKeymap, wordKeymap, editingKeymap, baseKeymap } from "./keys/keymap";
export { structureFilter } from "./keys/filters";
export { pendingMarks } from "./inline/pendingMarks";
export { toggleMark } from "./inline/marks";
export { UserEvent } from "./userEvents";
