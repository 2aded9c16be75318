// The line-ending format of a text file. Editors work on "\n" text; writing
// restores the file's own ending, its byte-order mark and its final newline.
export interface LineEndingFormat {
  eol: "\n" | "\r\n";
  finalNewline: boolean;
  bom: boolean;
}

const BOM = "\uFEFF";

export function detectLineEndings(text: string): LineEndingFormat {
  const bom = text.startsWith(BOM);
  const raw = bom ? text.slice(1) : text;
  const eol = raw.includes("\r\n") ? "\r\n" : "\n";
  return { eol, finalNewline: raw.endsWith(eol), bom };
}

export function decodeText(text: string): { format: LineEndingFormat; text: string } {
  const format = detectLineEndings(text);
  const raw = format.bom ? text.slice(1) : text;
  return { format, text: raw.replace(/\r\n?/g, "\n") };
}

// Keeps runs of trailing blank lines the editor wrote; only the presence or
// absence of the final ending follows the file.
export function encodeText(text: string, format: LineEndingFormat): string {
  let out = text;
  if (!format.finalNewline) out = out.replace(/\n+$/, "");
  else if (out !== "" && !out.endsWith("\n")) out += "\n";
  if (format.eol !== "\n") out = out.replace(/\n/g, format.eol);
  return format.bom ? BOM + out : out;
}
