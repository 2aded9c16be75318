// The places of the long-note editor's CodeMirror extensions. The editor
// assembles the slots in the order of this table, which is also their
// precedence (apart from Prec markers a module sets inside its slot): a key
// binding in an earlier slot runs before one in a later slot. Modules fill
// their slots once, when imported (see installed.ts); the opener of a note
// fills the opener's slots with what belongs to that note alone.
import type { Extension } from "@codemirror/state";

export const LONG_NOTE_SLOTS = [
  "pieceIndex",
  // Hidden syntax as atomic ranges, and the caret moved out of it.
  "liveDecorations",
  // Tables, math and diagrams drawn as blocks.
  "blockWidgets",
  "history",
  // Gap caret and object keys for rules, tables and figures.
  "objectKeys",
  "wordMotion",
  // Typing rules with their Backspace revert; the slash menu and toolbar.
  "typingRules",
  "markExit",
  "ruleSelection",
  // The main keys and the structure filter.
  "editingKeymap",
  "images",
  "clipboard",
  "tables",
  "figureEditing",
  "mergeReview",
  // Escape, the blank-line layer, standard keys, undo and redo.
  "baseKeymap",
  // Line wrapping and the content's attributes.
  "viewLook",
  "find",
  "saveScheduler",
  "outline",
] as const;

export type LongNoteSlot = (typeof LONG_NOTE_SLOTS)[number];

// Filled by whoever opens the note, not by a module.
export const OPENER_SLOTS = ["find", "saveScheduler", "outline"] as const satisfies readonly LongNoteSlot[];

export type OpenerSlot = (typeof OPENER_SLOTS)[number];
export type OpenerExtensions = Partial<Record<OpenerSlot, Extension>>;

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

export function registerLongNoteExtension(slot: Exclude<LongNoteSlot, OpenerSlot>, factory: SlotFactory): void {
  const list = registry.get(slot);
  if (list) list.push(factory);
  else registry.set(slot, [factory]);
}

function slotExtensions(slot: LongNoteSlot, context: LongNoteContext): Extension[] {
  return (registry.get(slot) ?? []).map((make) => make(context));
}

// The slots some module has filled.
export function filledSlots(): LongNoteSlot[] {
  return [...registry.keys()];
}

// Every slot's extensions in the table's order.
export function assembleSlots(context: LongNoteContext, opener: OpenerExtensions): Extension[] {
  const own: Partial<Record<LongNoteSlot, Extension>> = opener;
  return LONG_NOTE_SLOTS.map((slot) => own[slot] ?? slotExtensions(slot, context));
}
