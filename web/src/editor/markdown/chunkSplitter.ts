// Cuts a long note into chunks that each parse on their own: cuts fall only
// on blank-line boundaries outside fences, display math and the HTML blocks
// that run over blank lines, before a line that cannot continue the
// previous block. Reference definitions anywhere keep the text whole,
// since links in one chunk may point at definitions in another.
export interface ChunkSplit {
  firstChunk: string;
  restChunks: string[];
}

export const CHUNK_MIN = 16_000;
const CHUNK_TARGET = 8_000;
const DEFINITION = /^ {0,3}\[[^\]]+\]:/;
const LIST_START = /^(?:[-+*]|\d{1,9}[.)])(?:\s|$)/;
const FENCE = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const MATH = /^ {0,3}(\${2,})[ \t]*[^$]*$/;
// The HTML blocks that run until their end marker, blank lines and all.
const HTML_RUNS: [RegExp, RegExp][] = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?=[ \t>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

// A block that may hold blank lines and opens at this line: fenced code,
// display math or such HTML; null when none does (or it closes at once).
function opening(line: string): ((line: string) => boolean) | null {
  const fence = FENCE.exec(line);
  if (fence && !(fence[1]![0] === "`" && fence[2]!.includes("`"))) {
    const close = new RegExp(`^ {0,3}\\${fence[1]![0]}{${fence[1]!.length},}[ \\t]*$`);
    return (l) => close.test(l);
  }
  const math = MATH.exec(line);
  if (math) {
    const close = new RegExp(`^ {0,3}\\\${${math[1]!.length},}[ \\t]*$`);
    return (l) => close.test(l);
  }
  for (const [start, end] of HTML_RUNS) {
    const m = start.exec(line);
    if (m) return end.test(line.slice(m[0].length)) ? null : (l) => end.test(l);
  }
  return null;
}

function splitLines(text: string): string[] {
  return text.match(/[^\n]*\n|[^\n]+$/g) ?? [];
}

const isBlank = (line: string) => /^[ \t]*\r?\n?$/.test(line);

function canStartChunk(line: string): boolean {
  if (line === "" || /^[ \t><]/.test(line)) return false;
  return !LIST_START.test(line);
}

export function splitIntoChunks(text: string): ChunkSplit {
  const whole = { firstChunk: text, restChunks: [] };
  if (text.length < CHUNK_MIN) return whole;
  const lines = splitLines(text);
  // The block open at the line, as the test of the line that closes it.
  let open: ((line: string) => boolean) | null = null;
  const fenced: boolean[] = [];
  for (const line of lines) {
    // Most lines of a long note start with a letter: nothing opens there.
    if (!open && /^[\p{L}\p{N}]/u.test(line)) {
      fenced.push(false);
      continue;
    }
    const bare = line.replace(/\r?\n$/, "");
    if (open) {
      fenced.push(true);
      if (open(bare)) open = null;
      continue;
    }
    open = opening(bare);
    // The opening line itself may start a chunk: nothing is open before it.
    fenced.push(false);
    if (open) continue;
    if (DEFINITION.test(bare)) return whole;
  }
  const chunks: string[] = [];
  let current = "";
  let held: string[] = [];
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (!fenced[i] && isBlank(line)) {
      held.push(line);
      continue;
    }
    if (held.length && current.length >= CHUNK_TARGET && !fenced[i] && canStartChunk(line)) {
      chunks.push(current + held[0]!);
      current = held.slice(1).join("");
    } else {
      current += held.join("");
    }
    held = [];
    current += line;
  }
  current += held.join("");
  chunks.push(current);
  if (chunks.length === 1) return whole;
  return { firstChunk: chunks[0]!, restChunks: chunks.slice(1) };
}
