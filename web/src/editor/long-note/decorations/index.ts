// The live decorations of the long note: line classes and spacing, hidden
// syntax (atomic), inline rendering and widgets, built for the viewport only.
import type { Extension } from "@codemirror/state";

export function liveDecorations(): Extension {
  return [];
}

export function blockWidgets(): Extension {
  return [];
}
