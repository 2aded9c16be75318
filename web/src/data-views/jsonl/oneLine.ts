// A record line written back: one line, compact when it reads.
import { readJson, type JsonNode } from "../json/reader";

function compactNode(text: string, node: JsonNode): string {
  if (node.type === "object")
    return `{${node.children.map((c) => `${text.slice(c.keyStart, c.keyEnd)}: ${compactNode(text, c)}`).join(", ")}}`;
  if (node.type === "array") return `[${node.children.map((c) => compactNode(text, c)).join(", ")}]`;
  return text.slice(node.start, node.end);
}

export function oneLine(line: string): string {
  if (!/[\r\n]/.test(line)) return line;
  const r = readJson(line);
  return r.ok ? compactNode(line, r.root) : line.replace(/\r\n|\r|\n/g, " ");
}
