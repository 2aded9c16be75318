// How a delimited text file is written: its separator, line break, BOM and
// final line break, guessed from the first lines.
type Delimiter = "," | "\t" | ";" | "|";

export interface CsvDialect {
  delimiter: Delimiter;
  newline: "\r\n" | "\r" | "\n";
  bom: boolean;
  trailingNewline: boolean;
}

const CANDIDATES: Delimiter[] = [",", "\t", ";", "|"];
const SAMPLE_CHARS = 65_536;
const SAMPLE_LINES = 20;
const QUOTE = 34;
const CR = 13;
const LF = 10;

function sniffDelimiter(text: string): Delimiter {
  const sample = text.slice(0, SAMPLE_CHARS);
  const counts: number[][] = [[0, 0, 0, 0]];
  let inQuotes = false;
  for (let i = 0; i < sample.length; i++) {
    const c = sample.charCodeAt(i);
    if (c === QUOTE) {
      inQuotes = !inQuotes;
      continue;
    }
    if (inQuotes) continue;
    if (c === CR || c === LF) {
      if (c === CR && sample.charCodeAt(i + 1) === LF) i++;
      if (counts.length >= SAMPLE_LINES) break;
      counts.push([0, 0, 0, 0]);
      continue;
    }
    const k = CANDIDATES.indexOf(sample[i] as Delimiter);
    if (k >= 0) counts[counts.length - 1]![k]!++;
  }
  const endsWithBreak = /[\r\n]$/.test(sample);
  if (endsWithBreak && counts.length > 1 && counts[counts.length - 1]!.every((n) => n === 0)) counts.pop();
  let best: Delimiter = ",";
  let bestScore = 0;
  CANDIDATES.forEach((d, k) => {
    const u = counts[0]![k]!;
    const f = counts.filter((line) => line[k] === u).length;
    const score = u > 0 ? f * u : 0;
    if (score > bestScore) {
      best = d;
      bestScore = score;
    }
  });
  return best;
}

function firstNewline(text: string): CsvDialect["newline"] {
  const end = Math.min(text.length, SAMPLE_CHARS);
  let inQuotes = false;
  for (let i = 0; i < end; i++) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) inQuotes = !inQuotes;
    else if (!inQuotes && c === CR) return text.charCodeAt(i + 1) === LF ? "\r\n" : "\r";
    else if (!inQuotes && c === LF) return "\n";
  }
  return "\n";
}

// The first line break found inside a quoted field near the top of the text,
// or null when no field there holds one.
export function quotedLineBreak(text: string): CsvDialect["newline"] | null {
  const end = Math.min(text.length, SAMPLE_CHARS);
  let inQuotes = false;
  for (let i = 0; i < end; i++) {
    const c = text.charCodeAt(i);
    if (c === QUOTE) inQuotes = !inQuotes;
    else if (inQuotes && c === CR) return text.charCodeAt(i + 1) === LF ? "\r\n" : "\r";
    else if (inQuotes && c === LF) return "\n";
  }
  return null;
}

export function sniffDialect(text: string, path: string): CsvDialect {
  const bom = text.charCodeAt(0) === 0xfeff;
  const body = bom ? text.slice(1, SAMPLE_CHARS + 1) : text.slice(0, SAMPLE_CHARS);
  return {
    delimiter: /\.tsv$/i.test(path) ? "\t" : sniffDelimiter(body),
    newline: firstNewline(body),
    bom,
    trailingNewline: /[\r\n]$/.test(text),
  };
}
