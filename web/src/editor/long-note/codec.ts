// File text ⇄ editor document. The document holds the body with "\n" line
// ends and without its trailing line ends; the front matter is held aside.
// Writing keeps the bytes the user did not edit: the run of line ends at the
// end of the file, and the endings of unedited lines in a mixed-ending file.

type Eol = "\n" | "\r\n";

interface FileFormat {
  eol: Eol;
  finalNewline: boolean;
}

export interface LongNoteCodec {
  read(fileText: string): string;
  write(doc: string): string;
  readonly format: FileFormat;
  yaml: string;
}

const FRONT_MATTER = /^---\n([\s\S]*?)\n---\n?/;
const LINE_END = /\r\n|\r|\n/g;

interface Layout {
  // The decoded text that preceded the tail, split in lines, with the raw
  // ending after each line; kept only when some ending is not `eol`.
  lines: string[] | null;
  ends: string[] | null;
  tail: string;
}

function splitFrontMatter(text: string): { yaml: string; body: string } {
  // Checked first: a failing match would still be tried through a long note.
  if (!text.startsWith("---\n")) return { yaml: "", body: text };
  const m = FRONT_MATTER.exec(text);
  if (!m) return { yaml: "", body: text };
  return { yaml: m[1] ?? "", body: text.slice(m[0].length) };
}

// `onYaml` hears of a front matter that a read changed (a version from disk).
export function createCodec(onYaml?: (yaml: string) => void): LongNoteCodec {
  let format: FileFormat = { eol: "\n", finalNewline: false };
  let layout: Layout = { lines: null, ends: null, tail: "" };
  const codec: LongNoteCodec = {
    yaml: "",
    get format() {
      return format;
    },
    read(fileText) {
      const eol: Eol = fileText.includes("\r\n") ? "\r\n" : "\n";
      format = { eol, finalNewline: fileText.endsWith(eol) };
      let text: string;
      let tail: string;
      let trailing: number;
      let lines: string[] | null = null;
      let lineEnds: string[] | null = null;
      if (uniformEnds(fileText, eol)) {
        // One kind of line end throughout (nearly every file): no per-line work.
        text = eol === "\n" ? fileText : fileText.replaceAll("\r\n", "\n");
        trailing = trailingNewlines(text);
        tail = eol.repeat(trailing);
      } else {
        const ends: string[] = [];
        text = fileText.replace(LINE_END, (end) => {
          ends.push(end);
          return "\n";
        });
        trailing = trailingNewlines(text);
        tail = ends.splice(ends.length - trailing, trailing).join("");
        lines = text.slice(0, text.length - trailing).split("\n");
        lineEnds = ends;
      }
      const kept = text.slice(0, text.length - trailing);
      layout = { tail, lines, ends: lineEnds };
      // The closing "---" may end the text: no line end is appended (that would copy a long note).
      const { yaml, body } = splitFrontMatter(kept);
      if (yaml !== codec.yaml) {
        codec.yaml = yaml;
        onYaml?.(yaml);
      }
      return body.slice(0, body.length - trailingNewlines(body));
    },
    write(doc) {
      const body = doc.slice(0, doc.length - trailingNewlines(doc));
      const joined = codec.yaml.trim() ? `---\n${codec.yaml}\n---\n${body}` : body;
      if (joined === "") return layout.tail !== "" ? layout.tail : format.finalNewline ? format.eol : "";
      const tail = layout.tail !== "" ? layout.tail : format.finalNewline ? format.eol : "";
      return encode(joined, format.eol, layout) + tail;
    },
  };
  return codec;
}

// Where the document starts in the note's text ("\n" line ends) with this
// front matter: a caret in the document is kept as an offset in the note.
export function documentStart(yaml: string): number {
  return yaml.trim() ? `---\n${yaml}\n---\n`.length : 0;
}

function trailingNewlines(text: string): number {
  let k = text.length;
  while (k > 0 && text.charCodeAt(k - 1) === 10) k--;
  return text.length - k;
}

// Whether every line end of the text is `eol` ("\r" alone counts as a line end).
function uniformEnds(text: string, eol: Eol): boolean {
  if (eol === "\n") return !text.includes("\r");
  let crlf = 0;
  for (let i = text.indexOf("\r\n"); i !== -1; i = text.indexOf("\r\n", i + 2)) crlf++;
  let cr = 0;
  for (let i = text.indexOf("\r"); i !== -1; i = text.indexOf("\r", i + 1)) cr++;
  if (cr !== crlf) return false;
  let lf = 0;
  for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) lf++;
  return lf === crlf;
}

// Unedited leading and trailing lines keep the endings they had; edited and
// new lines get `eol`.
function encode(text: string, eol: Eol, layout: Layout): string {
  if (!layout.lines || !layout.ends) return eol === "\n" ? text : text.replace(/\n/g, eol);
  const lines = text.split("\n");
  const old = layout.lines;
  const ends = layout.ends;
  const n = lines.length;
  const m = old.length;
  const max = Math.min(n, m);
  let head = 0;
  while (head < max && lines[head] === old[head]) head++;
  let foot = 0;
  while (foot < max - head && lines[n - 1 - foot] === old[m - 1 - foot]) foot++;
  const parts: string[] = [];
  for (let i = 0; i < n; i++) {
    parts.push(lines[i]!);
    if (i === n - 1) break;
    if (i < head) parts.push(ends[i] ?? eol);
    else if (i >= n - foot) parts.push(ends[i - n + m] ?? eol);
    else parts.push(eol);
  }
  return parts.join("");
}
