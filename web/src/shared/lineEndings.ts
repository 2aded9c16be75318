// The line-ending format of a text file. Editors work on "\n" text; writing
// restores the file's own ending, its byte-order mark and its final newline.
import { myersDiff } from "./diff";

export interface LineEndingFormat {
  eol: "\n" | "\r\n";
  finalNewline: boolean;
  bom: boolean;
  // A file that mixes endings: its lines as read ("\n" form) and the ending
  // after each, so that lines the editor did not change keep theirs.
  mixed?: { lines: string[]; endings: string[] };
}

const BOM = "\uFEFF";
// Lines beyond this many changes take the file's main ending.
const MAX_LINE_D = 4000;

function detectLineEndings(text: string): LineEndingFormat {
  const bom = text.startsWith(BOM);
  const raw = bom ? text.slice(1) : text;
  const eol = raw.includes("\r\n") ? "\r\n" : "\n";
  const format: LineEndingFormat = { eol, finalNewline: raw.endsWith(eol), bom };
  const endings = raw.match(/\r\n|\r|\n/g) ?? [];
  if (endings.some((e) => e !== endings[0])) {
    format.finalNewline = /[\r\n]$/.test(raw);
    format.mixed = { lines: raw.split(/\r\n|\r|\n/), endings };
  }
  return format;
}

export function decodeText(text: string): { format: LineEndingFormat; text: string } {
  const format = detectLineEndings(text);
  const raw = format.bom ? text.slice(1) : text;
  return { format, text: raw.replace(/\r\n?/g, "\n") };
}

// Each line of `text` matched to an unchanged line of the file ends as that
// line did; in a changed run the lines take the old run's endings in order,
// and lines beyond them the file's main ending.
function mixedEndings(text: string, format: LineEndingFormat): string {
  const { lines: old, endings: oldEnds } = format.mixed!;
  const lines = text.split("\n");
  const ends: string[] = new Array(lines.length - 1).fill(format.eol);
  const hunks = myersDiff(old, lines, (a, b) => a === b, MAX_LINE_D);
  if (hunks) {
    let i = 0;
    let j = 0;
    const keep = (n: number) => {
      for (let k = 0; k < n; k++) if (j + k < ends.length && i + k < oldEnds.length) ends[j + k] = oldEnds[i + k]!;
    };
    for (const h of [...hunks, { from: old.length, to: old.length, sideFrom: lines.length, sideTo: lines.length }]) {
      keep(h.from - i);
      i = h.from;
      j = h.sideFrom;
      keep(Math.min(h.to - h.from, h.sideTo - h.sideFrom));
      i = h.to;
      j = h.sideTo;
    }
  }
  let out = lines[0]!;
  for (let k = 1; k < lines.length; k++) out += ends[k - 1]! + lines[k]!;
  return out;
}

// Keeps runs of trailing blank lines the editor wrote; only the presence or
// absence of the final ending follows the file.
export function encodeText(text: string, format: LineEndingFormat): string {
  let out = text;
  if (!format.finalNewline) out = out.replace(/\n+$/, "");
  else if (out !== "" && !out.endsWith("\n")) out += "\n";
  if (format.mixed) out = mixedEndings(out, format);
  else if (format.eol !== "\n") out = out.replace(/\n/g, format.eol);
  return format.bom ? BOM + out : out;
}
