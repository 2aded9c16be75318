// Puts images, and math and diagram editing, into the long-note editor's slots.
import { registerLongNoteExtension } from "../slots";
import { blockEditingExtension } from "./blockEditing";
import { blockSelection } from "./blockSelection";
import { formulaKeys, imagePasteExtension } from "./blockKeys";
import { pendingMathField } from "./inlineMath";
import { imageExtensions } from "./imageWidget";
import { noteContext } from "./noteContext";
import "./blocks.css";

registerLongNoteExtension("images", (context) => [
  noteContext.of({ filePath: context.filePath, workspacePath: context.workspacePath }),
  imageExtensions(),
  imagePasteExtension(),
]);
registerLongNoteExtension("figureEditing", () => [
  blockEditingExtension(),
  blockSelection,
  pendingMathField,
  formulaKeys(),
]);
