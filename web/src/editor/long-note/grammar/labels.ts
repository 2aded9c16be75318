// Link-reference labels and definitions, shared by the parser (which only
// makes a bracketed text a link when its label is defined) and the piece index.

export type Definitions = ReadonlyMap<string, string>;

export const normaliseLabel = (label: string): string => label.trim().replace(/\s+/g, " ").toLowerCase();

export const DEFINITION_LINE = /^ {0,3}\[((?:[^\]\\]|\\.)+)\]:[ \t]*(<[^>\n]*>|\S+)/;
const DEFINITION_LINES = /^ {0,3}\[((?:[^\]\\]|\\.)+)\]:[ \t]*(<[^>\n]*>|\S+)/gm;

// The first definition of a label wins; angle brackets around the URL go.
export function collectDefinitions(text: string): Map<string, string> {
  const out = new Map<string, string>();
  // Every definition has "]:"; most long notes have none, and the line scan is not free.
  if (!text.includes("]:")) return out;
  DEFINITION_LINES.lastIndex = 0;
  for (let m = DEFINITION_LINES.exec(text); m; m = DEFINITION_LINES.exec(text)) {
    const label = normaliseLabel(m[1] ?? "");
    const raw = m[2] ?? "";
    if (!label || out.has(label)) continue;
    const url = raw.startsWith("<") && raw.endsWith(">") ? raw.slice(1, -1) : raw;
    out.set(label, url);
  }
  return out;
}

export function sameLabels(a: Definitions, b: Definitions): boolean {
  if (a.size !== b.size) return false;
  for (const key of a.keys()) if (!b.has(key)) return false;
  return true;
}
