// Edits of a JSON text through the positions its reader keeps. A value to
// write is either a plain value or, for numbers, the numeral as typed.
import { isJsonNumber, readJson, type JsonNode } from "./reader";

export type JsonValue = string | boolean | null | { number: string } | JsonValue[] | { [key: string]: JsonValue };

export const numeral = (text: string): { number: string } => ({ number: text });

function isNumeral(v: unknown): v is { number: string } {
  return (
    typeof v === "object" &&
    v !== null &&
    !Array.isArray(v) &&
    Object.keys(v).length === 1 &&
    typeof (v as { number?: unknown }).number === "string"
  );
}

// The compact JSON form of a value; numerals are written verbatim when they
// follow JSON's number grammar.
function jsonForm(value: JsonValue): string {
  if (isNumeral(value)) {
    const t = value.number.trim();
    if (isJsonNumber(t)) return t;
    const n = Number(t);
    return Number.isFinite(n) ? JSON.stringify(n) : "null";
  }
  if (value === null || typeof value !== "object") return JSON.stringify(value);
  if (Array.isArray(value)) return `[${value.map(jsonForm).join(", ")}]`;
  return `{${Object.entries(value)
    .map(([k, v]) => `${JSON.stringify(k)}: ${jsonForm(v)}`)
    .join(", ")}}`;
}

const splice = (text: string, from: number, to: number, insert: string) =>
  text.slice(0, from) + insert + text.slice(to);

export function setValue(text: string, node: JsonNode, value: JsonValue): string {
  return splice(text, node.start, node.end, jsonForm(value));
}

export function renameKey(text: string, node: JsonNode, key: string): string {
  if (node.keyStart === undefined || node.keyEnd === undefined) return text;
  return splice(text, node.keyStart, node.keyEnd, JSON.stringify(key));
}

function indentUnit(text: string): string {
  const m = /\n([ \t]+)\S/.exec(text);
  return m ? m[1]! : "  ";
}

function lineIndentAt(text: string, offset: number): string {
  const lineStart = text.lastIndexOf("\n", offset - 1) + 1;
  return /^[ \t]*/.exec(text.slice(lineStart, offset))![0];
}

function lineBreakOf(text: string): string {
  return text.includes("\r\n") ? "\r\n" : "\n";
}

export function addMember(text: string, group: JsonNode, key: string | null, value: JsonValue): string {
  const member = (group.type === "object" ? `${JSON.stringify(key ?? "")}: ` : "") + jsonForm(value);
  const nl = lineBreakOf(text);
  const children = group.children;
  if (children.length > 0) {
    const first = children[0]!;
    const last = children[children.length - 1]!;
    const between = text.slice(group.start + 1, first.memberStart);
    const sep = /[\r\n]/.test(between) ? `,${nl}${lineIndentAt(text, first.memberStart)}` : ", ";
    return splice(text, last.end, last.end, sep + member);
  }
  const indent = lineIndentAt(text, group.start);
  return splice(text, group.start + 1, group.end - 1, `${nl}${indent}${indentUnit(text)}${member}${nl}${indent}`);
}

export function removeMember(text: string, node: JsonNode): string {
  const group = node.parent;
  if (!group) return text;
  const siblings = group.children;
  const i = siblings.indexOf(node);
  if (siblings.length === 1) return splice(text, group.start + 1, group.end - 1, "");
  if (i < siblings.length - 1) return splice(text, node.memberStart, siblings[i + 1]!.memberStart, "");
  return splice(text, siblings[i - 1]!.end, node.end, "");
}

// Re-indents a readable text with its own indent unit, keeping its BOM, line
// breaks and final line break. Scalars keep their source text.
export function formatJson(text: string): string {
  const read = readJson(text);
  if (!read.ok) return text;
  const unit = indentUnit(text);
  const nl = lineBreakOf(text);
  const bom = text.charCodeAt(0) === 0xfeff ? "\uFEFF" : "";
  const finalBreak = /\r?\n$/.test(text) ? nl : "";
  const parts: string[] = [];
  const write = (node: JsonNode, depth: number) => {
    if (node.type !== "object" && node.type !== "array") {
      parts.push(text.slice(node.start, node.end));
      return;
    }
    const [open, close] = node.type === "object" ? ["{", "}"] : ["[", "]"];
    if (node.children.length === 0) {
      parts.push(open + close);
      return;
    }
    parts.push(open);
    node.children.forEach((child, k) => {
      parts.push(k === 0 ? nl : `,${nl}`, unit.repeat(depth + 1));
      if (child.keyStart !== undefined) parts.push(text.slice(child.keyStart, child.keyEnd), ": ");
      write(child, depth + 1);
    });
    parts.push(nl, unit.repeat(depth), close);
  };
  write(read.root, 0);
  const out = bom + parts.join("") + finalBreak;
  return out;
}
