// The long note's slash menu, drawn under (or above) the caret with the shared menu's look.
import { SlashMenuAtCaret } from "../../../interactions/slash/SlashMenu";
import { closeLongNoteSlash, runLongNoteSlash, useLongNoteSlash } from "./slashMenu";

const closeAndRestore = () => closeLongNoteSlash(true);
const focusItem = (i: number) => useLongNoteSlash.setState({ focused: i });
const ON_TOP = { zIndex: 60 };

export function LongNoteSlashMenu({ filePath }: { filePath: string }) {
  const { open, view, filePath: owner, query, groups, focused, from } = useLongNoteSlash();
  if (!open || owner !== filePath || !view) return null;
  return (
    <SlashMenuAtCaret
      view={view}
      from={from}
      query={query}
      groups={groups}
      focused={focused}
      measure={() => {
        const caret = view.coordsAtPos(view.state.selection.main.head);
        return (
          caret && { caret, pane: (view.dom.closest(".editor-area__content") ?? view.dom).getBoundingClientRect() }
        );
      }}
      extra={ON_TOP}
      close={closeAndRestore}
      onFocus={focusItem}
      onRun={(id) => runLongNoteSlash(view, id)}
    />
  );
}
