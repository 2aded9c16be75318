// The editor's own extensions in their slots: the piece index, the live
// decorations and block widgets, undo history, copy and paste, and the look
// of the view.
import { history } from "@codemirror/commands";
import { EditorView } from "@codemirror/view";
import { CARET_BOTTOM_MARGIN } from "../caretMargin";
import { clipboardExtension } from "./clipboard";
import { blockWidgets, liveDecorations } from "./decorations";
import { pieceIndexField } from "./pieces";
import { registerLongNoteExtension } from "./slots";

const CONTENT_ATTRIBUTES = {
  class: "long-note__content",
  spellcheck: "false",
  autocorrect: "off",
  autocapitalize: "off",
};

registerLongNoteExtension("pieceIndex", () => pieceIndexField);
registerLongNoteExtension("liveDecorations", () => liveDecorations());
registerLongNoteExtension("blockWidgets", () => blockWidgets());
registerLongNoteExtension("history", () => history());
registerLongNoteExtension("clipboard", () => clipboardExtension());
registerLongNoteExtension("viewLook", () => [
  EditorView.lineWrapping,
  EditorView.contentAttributes.of(CONTENT_ATTRIBUTES),
  EditorView.scrollMargins.of(() => ({ bottom: CARET_BOTTOM_MARGIN })),
]);
