// Where feature modules add their CodeMirror extensions to the long-note
// editor. The editor assembles the slots in this order, which is also their
// precedence; a module registers once, when it is imported (see installed.ts).
import type { Extension } from "@codemirror/state";

export const LONG_NOTE_SLOTS = [
  // 1-3 are the editor's own: piece index, live decorations, block widgets.
  "blockWidgets",
  // 4 undo history
  "objectKeys",
  "hiddenRuns",
  "wordMotion",
  "typingRules",
  "markExit",
  "selectionFilters",
  "ruleSelection",
  "editingKeymap",
  "links",
  "images",
  // 15 paste and copy/cut
  "tables",
  "figureEditing",
  "codeBlocks",
  "codeScroll",
  "mergeReview",
  "baseKeymap",
  // 22-25 line wrapping, find, save scheduler, outline listener
] as const;

export type LongNoteSlot = (typeof LONG_NOTE_SLOTS)[number];

// What a slot's extension may know about the editor it goes into.
export interface LongNoteContext {
  filePath: string;
  workspacePath: string;
  // The held front matter and the codec's write, for the merge review.
  getYaml(): string;
  setYaml(yaml: string): void;
  write(doc: string): string;
  fileText(): string;
  save(fileText: string): void;
}

type SlotFactory = (context: LongNoteContext) => Extension;

const registry = new Map<LongNoteSlot, SlotFactory[]>();

export function registerLongNoteExtension(slot: LongNoteSlot, factory: SlotFactory): void {
  const list = registry.get(slot);
  if (list) list.push(factory);
  else registry.set(slot, [factory]);
}

export function slotExtensions(slot: LongNoteSlot, context: LongNoteContext): Extension[] {
  return (registry.get(slot) ?? []).map((make) => make(context));
}
