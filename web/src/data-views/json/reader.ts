// A JSON reader that keeps where every value and key stands in the text, so an
// edit can replace exactly their characters. Numbers keep their source text:
// a value never passes through a double on its way back to the file.
export type JsonType = "string" | "number" | "boolean" | "null" | "object" | "array";

export interface JsonNode {
  type: JsonType;
  // Strings and booleans as read; numbers as their source text; null.
  value?: string | boolean | null;
  start: number;
  end: number;
  memberStart: number;
  key?: string;
  keyStart?: number;
  keyEnd?: number;
  index?: number;
  parent: JsonNode | null;
  children: JsonNode[];
}

type JsonErrorKind = "missing-comma" | "trailing-comma" | "other";

interface JsonEdit {
  offset: number;
  remove: number;
  insert: string;
}

export interface JsonReadError {
  message: string;
  line: number;
  column: number;
  offset: number;
  kind: JsonErrorKind;
  edit?: JsonEdit;
}

export type JsonReadResult = { ok: true; root: JsonNode } | { ok: false; error: JsonReadError };

export const TYPE_NAMES: Record<JsonType, string> = {
  string: "Text",
  number: "Number",
  boolean: "Yes / no",
  null: "Empty",
  object: "Group",
  array: "List",
};

const MAX_NUMBER_CHARS = 64;
const MAX_DEPTH = 2000;
const NUMBER = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?$/;

export const isJsonNumber = (text: string): boolean => text.length <= MAX_NUMBER_CHARS && NUMBER.test(text);

class Failure {
  constructor(
    readonly message: string,
    readonly offset: number,
    readonly kind: JsonErrorKind = "other",
    readonly edit?: JsonEdit,
  ) {}
}

function lineColumnAt(text: string, offset: number): { line: number; column: number } {
  let line = 1;
  let lastBreak = -1;
  for (let i = text.indexOf("\n"); i >= 0 && i < offset; i = text.indexOf("\n", i + 1)) {
    line++;
    lastBreak = i;
  }
  return { line, column: offset - lastBreak };
}

const isSpace = (c: number) => c === 32 || c === 9 || c === 10 || c === 13;
const startsValue = (c: string | undefined) => c !== undefined && /["\-0-9{[tfn]/.test(c);

class Reader {
  pos = 0;
  constructor(readonly text: string) {}

  skip() {
    const t = this.text;
    while (this.pos < t.length && isSpace(t.charCodeAt(this.pos))) this.pos++;
  }

  value(parent: JsonNode | null, depth: number): JsonNode {
    this.skip();
    const t = this.text;
    const start = this.pos;
    if (start >= t.length) throw new Failure("The file ends before a value.", start);
    if (depth > MAX_DEPTH) throw new Failure("Lirn expected a value here.", start);
    const c = t[start]!;
    const node = (type: JsonType, value: JsonNode["value"], end: number): JsonNode => ({
      type,
      value,
      start,
      end,
      memberStart: start,
      parent,
      children: [],
    });
    if (c === '"') {
      const { value, end } = this.string();
      return node("string", value, end);
    }
    if (c === "{" || c === "[") return this.group(c === "{" ? "object" : "array", parent, depth);
    if (c === "-" || (c >= "0" && c <= "9")) {
      const m = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/.exec(t.slice(start, start + MAX_NUMBER_CHARS));
      if (!m || m[0] === "-") throw new Failure("Lirn expected a value here.", start);
      this.pos = start + m[0].length;
      return node("number", m[0], this.pos);
    }
    for (const [word, value] of [
      ["true", true],
      ["false", false],
      ["null", null],
    ] as const) {
      if (t.startsWith(word, start)) {
        this.pos = start + word.length;
        return node(value === null ? "null" : "boolean", value, this.pos);
      }
    }
    throw new Failure("Lirn expected a value here.", start);
  }

  string(): { value: string; end: number } {
    const t = this.text;
    let i = this.pos + 1;
    let value = "";
    for (;;) {
      if (i >= t.length) throw new Failure("A text value is missing its closing quote.", this.pos);
      const c = t[i]!;
      if (c === '"') break;
      if (c === "\n" || c === "\r") throw new Failure("A text value is missing its closing quote.", this.pos);
      if (c === "\\") {
        const e = t[i + 1];
        const simple: Record<string, string> = {
          '"': '"',
          "\\": "\\",
          "/": "/",
          b: "\b",
          f: "\f",
          n: "\n",
          r: "\r",
          t: "\t",
        };
        if (e !== undefined && e in simple) {
          value += simple[e];
          i += 2;
          continue;
        }
        if (e === "u" && /^[0-9a-fA-F]{4}$/.test(t.slice(i + 2, i + 6))) {
          value += String.fromCharCode(parseInt(t.slice(i + 2, i + 6), 16));
          i += 6;
          continue;
        }
        throw new Failure("A text value has an escape Lirn cannot read.", i);
      }
      // Plain runs are copied in one slice.
      let j = i + 1;
      while (j < t.length) {
        const d = t.charCodeAt(j);
        if (d === 34 || d === 92 || d === 10 || d === 13) break;
        j++;
      }
      value += t.slice(i, j);
      i = j;
    }
    this.pos = i + 1;
    return { value, end: this.pos };
  }

  group(type: "object" | "array", parent: JsonNode | null, depth: number): JsonNode {
    const t = this.text;
    const start = this.pos;
    const close = type === "object" ? "}" : "]";
    const node: JsonNode = { type, start, end: start, memberStart: start, parent, children: [] };
    this.pos++;
    this.skip();
    if (t[this.pos] === close) {
      this.pos++;
      node.end = this.pos;
      return node;
    }
    for (;;) {
      this.skip();
      let child: JsonNode;
      if (type === "object") {
        if (this.pos >= t.length) throw new Failure("The file ends before it is closed.", this.pos);
        if (t[this.pos] !== '"') throw new Failure("Lirn expected a field name in quotes here.", this.pos);
        const keyStart = this.pos;
        const { value: key, end: keyEnd } = this.string();
        this.skip();
        if (t[this.pos] !== ":") throw new Failure(`The field "${key}" is missing its colon.`, this.pos);
        this.pos++;
        child = this.value(node, depth + 1);
        Object.assign(child, { key, keyStart, keyEnd, memberStart: keyStart });
      } else {
        child = this.value(node, depth + 1);
        child.index = node.children.length;
      }
      node.children.push(child);
      this.skip();
      const c = t[this.pos];
      if (c === ",") {
        const comma = this.pos;
        this.pos++;
        this.skip();
        if (t[this.pos] === "}" || t[this.pos] === "]")
          throw new Failure("There is an extra comma before the end.", comma, "trailing-comma", {
            offset: comma,
            remove: 1,
            insert: "",
          });
        continue;
      }
      if (c === close) {
        this.pos++;
        node.end = this.pos;
        return node;
      }
      if (c === undefined) throw new Failure("The file ends before it is closed.", this.pos);
      if (startsValue(c))
        throw new Failure("A comma is missing here.", child.end, "missing-comma", {
          offset: child.end,
          remove: 0,
          insert: ",",
        });
      throw new Failure(`Lirn expected a comma or ${close} here.`, this.pos);
    }
  }
}

export function readJson(text: string): JsonReadResult {
  const reader = new Reader(text);
  if (text.charCodeAt(0) === 0xfeff) reader.pos = 1;
  try {
    const root = reader.value(null, 0);
    reader.skip();
    if (reader.pos < text.length) throw new Failure("There is extra text after the end.", reader.pos);
    return { ok: true, root };
  } catch (e) {
    if (!(e instanceof Failure)) throw e;
    const { line, column } = lineColumnAt(text, e.offset);
    const error: JsonReadError = { message: e.message, line, column, offset: e.offset, kind: e.kind };
    if (e.edit) error.edit = e.edit;
    return { ok: false, error };
  }
}

export function pathOf(node: JsonNode): string {
  let out = "";
  for (let n: JsonNode | null = node; n && n.parent; n = n.parent)
    out = (n.key !== undefined ? `.${n.key}` : `[${n.index}]`) + out;
  return out;
}
