// The plain-text document: one paragraph per line, written back with the
// file's own line ending and final newline.
import { Schema, type Node, Fragment, Slice } from "@milkdown/kit/prose/model";

const plainTextSchema = new Schema({
  nodes: {
    doc: { content: "paragraph+" },
    paragraph: { content: "text*", toDOM: () => ["p", 0], parseDOM: [{ tag: "p" }, { tag: "div" }] },
    text: {},
  },
});

export interface PlainFormat {
  eol: "\n" | "\r\n";
  finalNewline: boolean;
}

export function plainFormatOf(text: string): PlainFormat {
  const eol = text.includes("\r\n") ? "\r\n" : "\n";
  return { eol, finalNewline: text.endsWith(eol) };
}

function splitPlainLines(text: string, format: PlainFormat): string[] {
  const body = format.finalNewline ? text.slice(0, text.length - format.eol.length) : text;
  return body.split(/\r\n|\r|\n/);
}

export function plainDocOf(text: string, format = plainFormatOf(text)): Node {
  const lines = splitPlainLines(text, format);
  return plainTextSchema.node(
    "doc",
    null,
    lines.map((l) => plainTextSchema.node("paragraph", null, l ? plainTextSchema.text(l) : [])),
  );
}

export function writePlainText(doc: Node, format: PlainFormat): string {
  const lines: string[] = [];
  doc.forEach((p) => lines.push(p.textContent));
  if (lines.length === 1 && lines[0] === "") return format.finalNewline ? format.eol : "";
  return lines.join(format.eol) + (format.finalNewline ? format.eol : "");
}

export function pastedLines(text: string): Slice {
  const lines = text.split(/\r\n|\r|\n/);
  const nodes = lines.map((l) => plainTextSchema.node("paragraph", null, l ? plainTextSchema.text(l) : []));
  return new Slice(Fragment.fromArray(nodes), 1, 1);
}
