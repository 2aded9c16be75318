// Opens a long note in a test as the editor does: the same session, so the
// same assembly of every slot. The text marks the caret as "‸" or a
// selection as "«…»" (see editing/test/caret.ts).
import type { EditorView } from "@codemirror/view";
import { stateOf } from "../editing/test/caret";
import { openLongNoteSession, type LongNoteSession } from "../session";

const open: { session: LongNoteSession; parent: HTMLElement }[] = [];

export function openTestNote(marked: string): EditorView {
  const start = stateOf(marked);
  const parent = document.body.appendChild(document.createElement("div"));
  const session = openLongNoteSession({
    parent,
    filePath: `/w/note-${Math.random().toString(36).slice(2)}.md`,
    workspacePath: "/w",
    initial: start.doc.toString(),
    save: () => {},
  });
  open.push({ session, parent });
  session.view.dispatch({ selection: start.selection });
  return session.view;
}

// For afterEach: closes every note the test opened.
export function closeTestNotes(): void {
  for (const { session, parent } of open.splice(0)) {
    session.close();
    parent.remove();
  }
}
