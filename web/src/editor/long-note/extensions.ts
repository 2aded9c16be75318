// The long-note editor's extensions: every slot of the table, in its order.
// The editor and the tests open notes with this one assembly.
import type { Extension } from "@codemirror/state";
// The modules fill the slots.
import "./installed";
import { assembleSlots, type LongNoteContext, type OpenerExtensions } from "./slots";

export function longNoteExtensions(context: LongNoteContext, opener: OpenerExtensions = {}): Extension[] {
  return assembleSlots(context, opener);
}
