// Cuts a long note into chunks that each parse on their own: cuts fall only
// on blank-line boundaries outside fences, before a line that cannot continue
// the previous block. Reference definitions anywhere keep the text whole,
// since links in one chunk may point at definitions in another.
export interface ChunkSplit {
  firstChunk: string;
  restChunks: string[];
}

export const CHUNK_MIN = 16_000;
const CHUNK_TARGET = 8_000;
const DEFINITION = /^ {0,3}\[[^\]]+\]:/;
const LIST_START = /^(?:[-+*]|\d{1,9}[.)])(?:\s|$)/;
const FENCE = /^ {0,3}(`{3,}|~{3,})/;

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
  let fence: { char: string; length: number } | null = null;
  const fenced: boolean[] = [];
  for (const line of lines) {
    // Most lines of a long note start with a letter: no fence, no definition.
    if (!fence && /^[\p{L}\p{N}]/u.test(line)) {
      fenced.push(false);
      continue;
    }
    const bare = line.replace(/\r?\n$/, "");
    if (fence) {
      fenced.push(true);
      if (new RegExp(`^ {0,3}\\${fence.char}{${fence.length},}[ \\t]*$`).test(bare)) fence = null;
      continue;
    }
    const m = FENCE.exec(bare);
    if (m) {
      fence = { char: m[1]![0]!, length: m[1]!.length };
      // The opening line itself may start a chunk: no fence is open before it.
      fenced.push(false);
      continue;
    }
    if (DEFINITION.test(bare)) return whole;
    fenced.push(false);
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
