// The long-note editor's extensions in their order of precedence.
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import type { Extension } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { CARET_BOTTOM_MARGIN } from "../caretMargin";
import { blockWidgets, liveDecorations } from "./decorations";
// The feature modules fill the slots.
import "./installed";
import { pieceIndexField } from "./pieces";
import { slotExtensions, type LongNoteContext, type LongNoteSlot } from "./slots";

const CONTENT_ATTRIBUTES = {
  class: "long-note__content",
  spellcheck: "false",
  autocorrect: "off",
  autocapitalize: "off",
};

export function longNoteExtensions(
  context: LongNoteContext,
  own: { save: Extension; find?: Extension; outline?: Extension; clipboard?: Extension },
): Extension[] {
  const slot = (name: LongNoteSlot) => slotExtensions(name, context);
  return [
    pieceIndexField,
    liveDecorations(),
    blockWidgets(),
    slot("blockWidgets"),
    history(),
    slot("objectKeys"),
    slot("hiddenRuns"),
    slot("wordMotion"),
    slot("typingRules"),
    slot("markExit"),
    slot("selectionFilters"),
    slot("ruleSelection"),
    slot("editingKeymap"),
    slot("links"),
    slot("images"),
    own.clipboard ?? [],
    slot("tables"),
    slot("figureEditing"),
    slot("codeBlocks"),
    slot("codeScroll"),
    slot("mergeReview"),
    slot("baseKeymap"),
    keymap.of([...defaultKeymap, ...historyKeymap]),
    EditorView.lineWrapping,
    EditorView.contentAttributes.of(CONTENT_ATTRIBUTES),
    EditorView.scrollMargins.of(() => ({ bottom: CARET_BOTTOM_MARGIN })),
    own.find ?? [],
    own.save,
    own.outline ?? [],
  ];
}
