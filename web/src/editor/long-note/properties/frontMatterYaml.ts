// The front matter as fields: whether its YAML can be shown as fields, the
// fields as JSON for the field editor, and a committed JSON text merged back
// into the YAML in place, so comments, layout and untouched lines stay.
import { isMap, isScalar, isSeq, parseDocument, stringify, type Document, type ToStringOptions } from "yaml";

const PRINT: ToStringOptions = { lineWidth: 0, flowCollectionPadding: false, nullStr: "" };

export interface FrontMatterFields {
  readable: boolean;
  // Pretty JSON of the mapping ("{}" for blank or unreadable YAML).
  json: string;
  count: number;
}

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

export function readFrontMatter(yaml: string): FrontMatterFields {
  if (yaml.trim() === "") return { readable: true, json: "{}", count: 0 };
  const doc = parseDocument(yaml);
  if (doc.errors.length) return { readable: false, json: "{}", count: 0 };
  let value: unknown;
  try {
    value = doc.toJS({ maxAliasCount: 100 });
  } catch {
    return { readable: false, json: "{}", count: 0 };
  }
  if (value === null || value === undefined) return { readable: true, json: "{}", count: 0 };
  if (!isPlainObject(value)) return { readable: false, json: "{}", count: 0 };
  return { readable: true, json: JSON.stringify(value, null, 2), count: Object.keys(value).length };
}

function sameScalar(a: unknown, b: unknown): boolean {
  return a === b || (a === null && b === undefined) || (a === undefined && b === null);
}

// Edits `node` (a node of `doc`) towards `value`; returns the node to keep.
function apply(doc: Document, node: unknown, value: unknown): unknown {
  if (isMap(node) && isPlainObject(value)) {
    for (const item of [...node.items]) {
      const key = isScalar(item.key) ? item.key.value : item.key;
      if (!Object.prototype.hasOwnProperty.call(value, String(key))) node.delete(item.key);
    }
    for (const [k, v] of Object.entries(value)) {
      const pair = node.items.find((it) => String(isScalar(it.key) ? it.key.value : it.key) === k);
      if (!pair) node.set(k, doc.createNode(v));
      else pair.value = apply(doc, pair.value, v);
    }
    return node;
  }
  if (isSeq(node) && Array.isArray(value) && node.items.length === value.length) {
    node.items = node.items.map((it, i) => apply(doc, it, value[i]));
    return node;
  }
  if (node === null && value === null) return node;
  if (isScalar(node) && !isPlainObject(value) && !Array.isArray(value)) {
    // The scalar keeps its quoting and comments; only its value changes.
    if (!sameScalar(node.value, value)) {
      node.value = value;
      if (typeof value !== "string") node.type = undefined;
    }
    return node;
  }
  const made = doc.createNode(value);
  if (isSeq(node) && isSeq(made)) made.flow = node.flow;
  if (isMap(node) && isMap(made)) made.flow = node.flow;
  if ((isSeq(node) || isMap(node)) && (isSeq(made) || isMap(made))) {
    made.comment = node.comment;
    made.commentBefore = node.commentBefore;
  }
  return made;
}

const lines = (s: string) => s.split("\n");

// Lines the printer would change without an edit keep their own bytes: the
// print before and after the edit are compared, and only the lines between
// their common head and foot come from the new print.
function keepUntouched(original: string, before: string, after: string): string {
  const o = lines(original);
  const b = lines(before);
  const a = lines(after);
  if (o.length !== b.length) return after;
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) head++;
  let foot = 0;
  while (foot < a.length - head && foot < b.length - head && a[a.length - 1 - foot] === b[b.length - 1 - foot]) foot++;
  return [...o.slice(0, head), ...a.slice(head, a.length - foot), ...o.slice(o.length - foot)].join("\n");
}

// The YAML after committing `json` from the field editor.
export function mergeJsonIntoYaml(yaml: string, json: string): string {
  let value: unknown;
  try {
    value = JSON.parse(json);
  } catch {
    return yaml;
  }
  if (!isPlainObject(value)) return yaml;
  if (Object.keys(value).length === 0) return "";
  const finalEol = yaml.endsWith("\n");
  const trim = (s: string) => (finalEol ? s : s.replace(/\n$/, ""));
  const doc = parseDocument(yaml);
  if (doc.errors.length || yaml.trim() === "") {
    return trim(stringify(value, PRINT));
  }
  const before = trim(doc.toString(PRINT));
  if (isMap(doc.contents)) apply(doc, doc.contents, value);
  else (doc as Document).contents = doc.createNode(value);
  const after = trim(doc.toString(PRINT));
  if (after === before) return yaml;
  return keepUntouched(yaml, before, after);
}
