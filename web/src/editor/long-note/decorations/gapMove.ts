// Marks caret moves onto a gap between objects. Such a caret may stand at the edge of hidden
// syntax (a rule's text, an image's source) on purpose, so the caret filters leave it there.
import { Annotation } from "@codemirror/state";

export const gapMove = Annotation.define<boolean>();
