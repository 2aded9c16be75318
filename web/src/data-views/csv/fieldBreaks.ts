// A field's value as a text area holds it, and back. A text area keeps every
// line break as "\n" while the file may hold "\r\n" or "\r": the parts of the
// value the user did not change keep the file's own breaks, and the breaks
// typed are written the way the file writes them.
import { diffTexts } from "../undo";

export const shownValue = (raw: string): string => raw.replace(/\r\n?/g, "\n");

// The offset in `raw` where the first `shown` characters of its shown form end.
function rawOffset(raw: string, shown: number): number {
  let i = 0;
  for (let j = 0; j < shown && i < raw.length; j++)
    i += raw.charCodeAt(i) === 13 && raw.charCodeAt(i + 1) === 10 ? 2 : 1;
  return i;
}

// The value to write for a field that held `raw` and now shows `edited`.
export function editedValue(raw: string, edited: string, lineBreak: string): string {
  const d = diffTexts(shownValue(raw), edited);
  if (d.removed === "" && d.inserted === "") return raw;
  const from = rawOffset(raw, d.from);
  const to = rawOffset(raw, d.from + d.removed.length);
  return raw.slice(0, from) + d.inserted.replace(/\n/g, lineBreak) + raw.slice(to);
}

// The break written inside a field: the field's own, else the one the file's
// other fields hold, else the file's row break.
export function fieldLineBreak(raw: string, fileFieldBreak: string | null, rowBreak: string): string {
  const own = /\r\n|\r|\n/.exec(raw);
  return own ? own[0] : (fileFieldBreak ?? rowBreak);
}
