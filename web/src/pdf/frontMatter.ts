// The front matter of a note: a leading block between "---" lines.

export interface SplitNote {
  frontMatter: string | null;
  body: string;
}

export function splitFrontMatter(markdown: string): SplitNote {
  const text = markdown.replace(/^\uFEFF/, "");
  const m = text.match(/^---[ \t]*\r?\n([\s\S]*?)(?:^|\r?\n)(?:---|\.\.\.)[ \t]*(?:\r?\n|$)/);
  if (!m) return { frontMatter: null, body: markdown };
  return { frontMatter: m[1]!, body: text.slice(m[0].length) };
}

export type PropertyValue = string | number | boolean | null | PropertyValue[] | { [key: string]: PropertyValue };

function scalar(raw: string): PropertyValue {
  const text = raw.trim();
  if (text === "" || text === "~" || text === "null") return null;
  if (text === "true" || text === "false") return text === "true";
  if (/^-?\d+(\.\d+)?$/.test(text)) return Number(text);
  const quoted = text.match(/^"((?:[^"\\]|\\.)*)"$|^'((?:[^']|'')*)'$/);
  if (quoted) return quoted[1] !== undefined ? quoted[1].replace(/\\(.)/g, "$1") : quoted[2]!.replace(/''/g, "'");
  if (text.startsWith("[") && text.endsWith("]")) {
    const inner = text.slice(1, -1).trim();
    return inner ? inner.split(",").map((part) => scalar(part)) : [];
  }
  return text.replace(/\s+#.*$/, "");
}

// The top-level mapping of simple YAML front matter (scalars, inline lists,
// "- item" lists, one level of nested keys). None when it is not a mapping.
export function readProperties(yaml: string): Record<string, PropertyValue> | null {
  const out: Record<string, PropertyValue> = {};
  let current: string | null = null;
  let seen = false;
  for (const line of yaml.replace(/\r\n?/g, "\n").split("\n")) {
    if (!line.trim() || line.trim().startsWith("#")) continue;
    const top = line.match(/^([^\s#:][^:]*?):(?:\s+(.*))?$/);
    if (top) {
      seen = true;
      current = top[1]!.trim().replace(/^["']|["']$/g, "");
      out[current] = top[2] === undefined ? null : scalar(top[2]);
      continue;
    }
    if (!current) return null;
    const item = line.match(/^\s+-\s+(.*)$|^-\s+(.*)$/);
    if (item) {
      const list = Array.isArray(out[current]) ? (out[current] as PropertyValue[]) : [];
      list.push(scalar(item[1] ?? item[2] ?? ""));
      out[current] = list;
      continue;
    }
    const nested = line.match(/^\s+([^\s:][^:]*?):(?:\s+(.*))?$/);
    if (nested) {
      const map =
        out[current] && typeof out[current] === "object" && !Array.isArray(out[current])
          ? (out[current] as Record<string, PropertyValue>)
          : {};
      map[nested[1]!.trim()] = nested[2] === undefined ? null : scalar(nested[2]);
      out[current] = map;
      continue;
    }
    return null;
  }
  return seen ? out : null;
}

// A property value as the properties line shows it; null for one left out.
export function propertyText(value: PropertyValue): string | null {
  if (value === null || value === "") return null;
  if (Array.isArray(value)) {
    if (value.length === 0) return null;
    return value.map((v) => (v !== null && typeof v === "object" ? JSON.stringify(v) : String(v ?? ""))).join(", ");
  }
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}
