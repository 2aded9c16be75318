// Which view opens a note, within what each can draw in a few seconds: the
// rich editor and the long-note editor each parse and draw an uncuttable
// stretch (a table, a list, one long line) at once, and their parsers slow
// down steeply with nesting. A note past an editor's bounds opens in the
// next one down, the plain-text source view, which draws only what is in
// sight; the notice says why.
import { isLongNoteShape, longNoteBlockThreshold } from "../long-note/longNoteDecision";
import type { NoteShape, Stretch } from "./noteShape";

type NoteView = "rich" | "long" | "plain" | "source";

export interface EditorChoice {
  view: NoteView;
  // Why the note is not in the view its kind and size would give it.
  notice?: string;
}

interface Bounds {
  name: string;
  depth: number;
  lines: number;
  chars: number;
}

// Measured in the desktop's engine: a table or list of a thousand rows takes
// the rich editor about a second; the long-note editor draws a table of five
// thousand rows in about as long, and its list parser slows with the square
// of the nesting.
const RICH_BOUNDS: Bounds = { name: "the rich editor", depth: 32, lines: 1_000, chars: 200_000 };
const LONG_BOUNDS: Bounds = { name: "the long-note editor", depth: 256, lines: 5_000, chars: 1_000_000 };
// The plain-text editor draws every line: 20,000 lines took it two seconds.
const PLAIN_BOUNDS = { lines: 5_000, chars: 200_000 };

const count = (n: number) => n.toLocaleString("en-US");

// Why `stretch` and the nesting do not fit `bounds`, or null when they do.
function overBounds(shape: NoteShape, stretch: Stretch, bounds: Bounds): string | null {
  if (shape.depth > bounds.depth)
    return `its quotes and lists nest ${count(shape.depth)} levels deep, more than ${bounds.name} shows (${count(bounds.depth)})`;
  if (stretch.lines > bounds.lines)
    return `one of its blocks runs ${count(stretch.lines)} lines, more than ${bounds.name} draws at once (${count(bounds.lines)})`;
  if (stretch.chars > bounds.chars)
    return `one of its blocks holds ${count(stretch.chars)} characters, more than ${bounds.name} draws at once (${count(bounds.chars)})`;
  return null;
}

const plainNotice = (why: string) => `Shown as plain text: ${why}.`;

export function chooseMarkdownView(shape: NoteShape, threshold = longNoteBlockThreshold()): EditorChoice {
  const overLong = overBounds(shape, shape.long, LONG_BOUNDS);
  if (isLongNoteShape(shape.length, shape.blocks, threshold))
    return overLong ? { view: "source", notice: plainNotice(overLong) } : { view: "long" };
  const overRich = overBounds(shape, shape.rich, RICH_BOUNDS);
  if (!overRich) return { view: "rich" };
  if (overLong) return { view: "source", notice: plainNotice(overLong) };
  return { view: "long", notice: `Opened in the long-note editor: ${overRich}.` };
}

// When the rich editor could not read a note after all.
export function afterRichFailure(shape: NoteShape): EditorChoice {
  const overLong = overBounds(shape, shape.long, LONG_BOUNDS);
  const why = "the rich editor could not read it";
  if (overLong) return { view: "source", notice: plainNotice(`${why}, and ${overLong}`) };
  return { view: "long", notice: `Opened in the long-note editor: ${why}.` };
}

// Text files: past its bounds the plain-text editor gives way to the source
// view, plain text as well.
export function choosePlainTextView(shape: NoteShape): EditorChoice {
  const fits = shape.lines <= PLAIN_BOUNDS.lines && shape.longestLine <= PLAIN_BOUNDS.chars;
  return { view: fits ? "plain" : "source" };
}
