// File text ⇄ editor document. The document holds the body with "\n" line
// ends and without its trailing line ends; the front matter is held aside.
// Writing keeps the bytes the user did not edit: the run of line ends at the
// end of the file, and the endings of unedited lines in a mixed-ending file.

export type Eol = "\n" | "\r\n";

export interface FileFormat {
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

export function splitFrontMatter(text: string): { yaml: string; body: string } {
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
      const ends: string[] = [];
      let mixed = false;
      const text = fileText.replace(LINE_END, (end) => {
        ends.push(end);
        if (end !== eol) mixed = true;
        return "\n";
      });
      let k = text.length;
      while (k > 0 && text.charCodeAt(k - 1) === 10) k--;
      const trailing = text.length - k;
      const tailEnds = ends.splice(ends.length - trailing, trailing);
      const kept = text.slice(0, k);
      layout = {
        tail: tailEnds.join(""),
        lines: mixed ? kept.split("\n") : null,
        ends: mixed ? ends : null,
      };
      const { yaml, body } = splitFrontMatter(kept + (trailing > 0 ? "\n" : ""));
      if (yaml !== codec.yaml) {
        codec.yaml = yaml;
        onYaml?.(yaml);
      }
      return body.replace(/\n+$/, "");
    },
    write(doc) {
      const body = doc.replace(/\n+$/, "");
      const joined = codec.yaml.trim() ? `---\n${codec.yaml}\n---\n${body}` : body;
      if (joined === "") return layout.tail !== "" ? layout.tail : format.finalNewline ? format.eol : "";
      const tail = layout.tail !== "" ? layout.tail : format.finalNewline ? format.eol : "";
      return encode(joined, format.eol, layout) + tail;
    },
  };
  return codec;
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
