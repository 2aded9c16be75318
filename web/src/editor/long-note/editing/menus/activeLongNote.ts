// The long note that last had the focus, so the app's formatting actions (the
// palette's Bold, Italic, Strikethrough, Inline Code) act on it while its tab
// is the active one.
import type { Extension } from "@codemirror/state";
import { EditorView, ViewPlugin } from "@codemirror/view";
import { toggleMark } from "../inline/marks";
import type { MarkKind } from "../inline/segments";

let active: { view: EditorView; filePath: string } | null = null;

export function activeLongNoteTracker(filePath: string): Extension {
  return ViewPlugin.define((view) => {
    const onFocus = () => {
      active = { view, filePath };
    };
    view.contentDOM.addEventListener("focus", onFocus);
    if (view.hasFocus) onFocus();
    return {
      destroy() {
        view.contentDOM.removeEventListener("focus", onFocus);
        if (active?.view === view) active = null;
      },
    };
  });
}

/** Toggles a mark on the long note showing `activePath`; false when that is not a long note. */
export function formatActiveLongNote(kind: MarkKind, activePath: string | null): boolean {
  if (!active || active.filePath !== activePath) return false;
  const { view } = active;
  toggleMark(kind)(view);
  view.focus();
  return true;
}
