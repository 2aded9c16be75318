// What a note's text asks of the editors that would draw it, found in one
// pass over its lines: how deep quotes and lists nest, and the longest
// stretch that no chunk (rich editor) or piece (long-note editor) boundary
// can cut, which that editor parses and draws at once. The pass also counts
// the blocks of the long-note decision. Long texts are scanned in slices, so
// deciding how to open a note never holds the page.
import { CHUNK_MIN } from "../markdown/chunkSplitter";
import { FenceTracker } from "../long-note/fenceTracker";
import { canStartPiece } from "../long-note/pieces";

export interface Stretch {
  // Lines outside fenced code (a fence is one text node, cheap to draw),
  // and characters of all lines.
  lines: number;
  chars: number;
}

export interface NoteShape {
  length: number;
  lines: number;
  longestLine: number;
  // Quote and list markers a line opens, plus its indentation in list levels.
  depth: number;
  rich: Stretch;
  long: Stretch;
  // Blocks as the long-note decision counts them.
  blocks: number;
}

const DEFINITION = /^ {0,3}\[[^\]]+\]:/;
const LIST_START = /^(?:[-+*]|\d{1,9}[.)])(?:\s|$)/;
const SLICE_MS = 8;

const isDigit = (c: number) => c >= 48 && c <= 57;
const isBlankChar = (c: number) => c === 32 || c === 9;

function isBlank(text: string, from: number, to: number): boolean {
  let end = to;
  if (end > from && text.charCodeAt(end - 1) === 13) end--;
  for (let i = from; i < end; i++) if (!isBlankChar(text.charCodeAt(i))) return false;
  return true;
}

// The containers a line opens at its start: each ">" and list marker, and
// the list levels its indentation before the first of them stands for.
function lineNesting(text: string, from: number, to: number): number {
  let depth = 0;
  let firstIndent = 0;
  let i = from;
  for (;;) {
    let indent = 0;
    for (; i < to && isBlankChar(text.charCodeAt(i)); i++) indent += text.charCodeAt(i) === 9 ? 4 : 1;
    if (i >= to) break;
    const c = text.charCodeAt(i);
    let end = i + 1;
    if (c !== 62) {
      if (c !== 45 && c !== 43 && c !== 42) {
        end = i;
        while (end < to && end - i < 9 && isDigit(text.charCodeAt(end))) end++;
        const d = text.charCodeAt(end);
        if (end === i || (d !== 46 && d !== 41)) break;
        end++;
      }
      if (end < to && !isBlankChar(text.charCodeAt(end)) && text.charCodeAt(end) !== 13) break;
    }
    if (depth === 0) firstIndent = indent;
    depth++;
    i = end;
  }
  return depth === 0 ? 0 : depth + Math.floor(firstIndent / 2);
}

// The rich editor's chunks start on the same lines as the long note's
// pieces, and on table lines too.
const canStartChunk = (line: string) => line !== "" && !/^[ \t><]/.test(line) && !LIST_START.test(line);

class Stretches {
  start = 0;
  lines = 0;
  longest: Stretch = { lines: 0, chars: 0 };
  cut(at: number): void {
    this.longest = {
      lines: Math.max(this.longest.lines, this.lines),
      chars: Math.max(this.longest.chars, at - this.start),
    };
    this.start = at;
    this.lines = 0;
  }
}

class NoteShapeScan {
  private pos = 0;
  private prevBlank = true;
  private first = true;
  private definition = false;
  private fencedLines = 0;
  private lineCount = 0;
  private readonly fence = new FenceTracker();
  private readonly rich = new Stretches();
  private readonly long = new Stretches();
  private longestLine = 0;
  private depth = 0;
  private blocks = 0;

  constructor(private readonly text: string) {}

  get done(): boolean {
    return this.pos > this.text.length;
  }

  // Scans lines until `until` (a performance.now() time); true once done.
  step(until = Infinity): boolean {
    const text = this.text;
    for (let n = 0; this.pos <= text.length; n++) {
      if ((n & 255) === 255 && performance.now() > until) return false;
      const from = this.pos;
      let to = text.indexOf("\n", from);
      if (to < 0) to = text.length;
      this.pos = to + 1;
      this.line(from, to);
    }
    return true;
  }

  private line(from: number, to: number): void {
    const text = this.text;
    this.lineCount++;
    this.longestLine = Math.max(this.longestLine, to - from);
    const blank = isBlank(text, from, to);
    const line = text.slice(from, to);
    const fenced = !this.fence.closed;
    if (!blank) {
      let i = from;
      while (isBlankChar(text.charCodeAt(i))) i++;
      if (this.first || this.prevBlank || text.charCodeAt(i) === 35) this.blocks++;
      if (this.prevBlank && !fenced) {
        if (canStartChunk(line)) this.rich.cut(from);
        if (canStartPiece(line)) this.long.cut(from);
      }
      if (!fenced) {
        this.depth = Math.max(this.depth, lineNesting(text, from, to));
        if (!this.definition && DEFINITION.test(line)) this.definition = true;
      }
    }
    if (fenced) this.fencedLines++;
    else {
      this.rich.lines++;
      this.long.lines++;
    }
    this.fence.advance(line);
    this.prevBlank = blank;
    this.first = false;
  }

  result(): NoteShape {
    const length = this.text.length;
    this.rich.cut(length);
    this.long.cut(length);
    // A reference definition keeps a text of chunk size whole.
    const rich =
      this.definition && length >= CHUNK_MIN
        ? { lines: this.lineCount - this.fencedLines, chars: length }
        : this.rich.longest;
    return {
      length,
      lines: this.lineCount,
      longestLine: this.longestLine,
      depth: this.depth,
      rich,
      long: this.long.longest,
      blocks: this.blocks,
    };
  }
}

export function noteShape(text: string): NoteShape {
  const scan = new NoteShapeScan(text);
  scan.step();
  return scan.result();
}

// The same in slices of at most 8 ms, each its own task; stops (and never
// settles) once `cancelled` says so.
export function scanNoteShape(text: string, cancelled: () => boolean = () => false): Promise<NoteShape> {
  const scan = new NoteShapeScan(text);
  return new Promise((resolve) => {
    const slice = () => {
      if (cancelled()) return;
      if (scan.step(performance.now() + SLICE_MS)) resolve(scan.result());
      else setTimeout(slice, 0);
    };
    slice();
  });
}
