// The live decorations of the long note: line classes and spacing, hidden
// syntax (atomic), inline rendering and widgets, built for the viewport only.
import type { Extension } from "@codemirror/state";
import { blockWidgetsExtension } from "./blockWidgets";
import { liveDecorationsExtension } from "./live";
import "./longNoteLook.css";

export { hiddenRunAt } from "./live";

export function liveDecorations(): Extension {
  return liveDecorationsExtension();
}

export function blockWidgets(): Extension {
  return blockWidgetsExtension();
}
