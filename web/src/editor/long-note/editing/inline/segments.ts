// The inline formatting engine: a line's content as units carrying marks,
// re-serialised as the shortest balanced Markdown.
import type { EditorState } from "@codemirror/state";
import { contentStart } from "../lineShape";
import { treeOf } from "../syntax";

export type MarkKind = "bold" | "italic" | "strike" | "code";

export const MARKER: Record<MarkKind, string> = { bold: "**", italic: "*", strike: "~~", code: "`" };
const NODE_KIND: Record<string, MarkKind> = {
  StrongEmphasis: "bold",
  Emphasis: "italic",
  Strikethrough: "strike",
  InlineCode: "code",
};
const MARK_NODES = new Set(["EmphasisMark", "StrikethroughMark", "CodeMark"]);
const ATOMS = new Set(["Link", "Image", "Autolink", "URL", "HTMLTag", "Comment", "Wikilink", "InlineMath"]);
const UNITS = new Set(["Escape", "Entity"]);

export interface Unit {
  /** Source text of the unit (a character, an escape, an entity or a whole atom). */
  text: string;
  from: number;
  to: number;
  marks: MarkKind[];
  atom: boolean;
}

export interface LineUnits {
  /** Where the line's content begins and ends in the document. */
  from: number;
  to: number;
  units: Unit[];
}

const CODE_ESCAPES = /[\\`*_~[\]<$]/g;

/** Splits the content of the line holding `pos` into units with their marks. */
export function lineUnits(state: EditorState, pos: number): LineUnits {
  const line = state.doc.lineAt(pos);
  const from = line.from + contentStart(line.text);
  const to = line.to;
  const tree = treeOf(state, from, to);
  // Mark every position with the runs that hold it, and note hidden markers and atoms.
  const len = to - from;
  const marks: MarkKind[][] = Array.from({ length: len }, () => []);
  const hidden = new Uint8Array(len);
  const spans: Array<{ from: number; to: number; atom: boolean }> = [];
  tree.iterate({
    from,
    to,
    enter(node) {
      if (node.to <= from || node.from >= to) return node.from < to && node.to > from ? undefined : false;
      const kind = NODE_KIND[node.name];
      if (kind) {
        for (let p = Math.max(node.from, from); p < Math.min(node.to, to); p++) marks[p - from]?.push(kind);
        if (kind === "code") {
          const open = node.node.firstChild;
          const close = node.node.lastChild;
          if (open && close && open !== close) {
            for (const m of [open, close])
              for (let p = Math.max(m.from, from); p < Math.min(m.to, to); p++) hidden[p - from] = 1;
          }
          return false;
        }
        return undefined;
      }
      if (MARK_NODES.has(node.name)) {
        for (let p = Math.max(node.from, from); p < Math.min(node.to, to); p++) hidden[p - from] = 1;
        return false;
      }
      if (ATOMS.has(node.name) || UNITS.has(node.name)) {
        spans.push({ from: Math.max(node.from, from), to: Math.min(node.to, to), atom: ATOMS.has(node.name) });
        return false;
      }
      return undefined;
    },
  });
  spans.sort((a, b) => a.from - b.from);
  const units: Unit[] = [];
  let s = 0;
  for (let p = from; p < to;) {
    const span = spans[s];
    if (span && span.from === p) {
      units.push({
        text: state.sliceDoc(span.from, span.to),
        from: span.from,
        to: span.to,
        marks: [...(marks[p - from] ?? [])],
        atom: span.atom,
      });
      p = span.to;
      s++;
      continue;
    }
    if (hidden[p - from]) {
      p++;
      continue;
    }
    const cp = state.doc.sliceString(p, Math.min(to, p + 2));
    const ch = String.fromCodePoint(cp.codePointAt(0) ?? 32);
    units.push({ text: ch, from: p, to: p + ch.length, marks: [...(marks[p - from] ?? [])], atom: false });
    p += ch.length;
  }
  return { from, to, units };
}

function isSpace(u: Unit): boolean {
  return !u.atom && /^[\s\u00a0]$/.test(u.text);
}

function has(u: Unit | undefined, k: MarkKind): boolean {
  return !!u && u.marks.includes(k);
}

/** Whitespace carries bold, italic and strike only between two units that carry them. */
function normalise(units: Unit[]): Unit[] {
  return units.map((u, i) => {
    if (!isSpace(u)) return u;
    let a = i - 1;
    while (a >= 0 && isSpace(units[a]!)) a--;
    let b = i + 1;
    while (b < units.length && isSpace(units[b]!)) b++;
    const marks = u.marks.filter((k) => k === "code" || (has(units[a], k) && has(units[b], k)));
    return marks.length === u.marks.length ? u : { ...u, marks };
  });
}

const ORDER: MarkKind[] = ["strike", "bold", "italic", "code"];

function codeFence(text: string): { open: string; close: string } {
  const runs = text.match(/`+/g) ?? [];
  const longest = runs.reduce((m, r) => Math.max(m, r.length), 0);
  const fence = "`".repeat(longest + 1);
  const pad = text.startsWith("`") || text.endsWith("`") ? " " : "";
  return { open: fence + pad, close: pad + fence };
}

export interface Serialised {
  text: string;
  /** Output offset after each unit's text (before any markers that follow it). */
  ends: number[];
  /** Output offset before each unit's text (after any markers before it). */
  starts: number[];
}

/** Writes units back as the shortest balanced Markdown. */
export function serialise(input: Unit[]): Serialised {
  const units = normalise(input);
  const ends: number[] = [];
  const starts: number[] = [];
  let out = "";
  const stack: MarkKind[] = [];
  let i = 0;
  const runLength = (k: MarkKind, from: number) => {
    let j = from;
    while (j < units.length && has(units[j], k)) j++;
    return j - from;
  };
  while (i < units.length) {
    const u = units[i]!;
    // Close what does not continue, innermost first.
    let keep = 0;
    while (keep < stack.length && u.marks.includes(stack[keep]!)) keep++;
    while (stack.length > keep) out += MARKER[stack.pop()!];
    if (u.marks.includes("code")) {
      // Code units merge and take a fence longer than any backtick run inside.
      const open = u.marks.filter((k) => k !== "code" && !stack.includes(k));
      open.sort((a, b) => runLength(b, i) - runLength(a, i) || ORDER.indexOf(a) - ORDER.indexOf(b));
      for (const k of open) {
        out += MARKER[k];
        stack.push(k);
      }
      let j = i;
      let body = "";
      while (
        j < units.length &&
        has(units[j], "code") &&
        units[j]!.marks.filter((k) => k !== "code").every((k) => stack.includes(k)) &&
        stack.every((k) => units[j]!.marks.includes(k))
      ) {
        body += units[j]!.text;
        j++;
      }
      const fence = codeFence(body);
      out += fence.open;
      for (let k = i; k < j; k++) {
        starts[k] = out.length;
        out += units[k]!.text;
        ends[k] = out.length;
      }
      out += fence.close;
      i = j;
      continue;
    }
    const open = u.marks.filter((k) => !stack.includes(k));
    open.sort((a, b) => runLength(b, i) - runLength(a, i) || ORDER.indexOf(a) - ORDER.indexOf(b));
    for (const k of open) {
      out += MARKER[k];
      stack.push(k);
    }
    let text = u.text;
    // A delimiter character next to a marker would change the delimiter run.
    if (
      !u.atom &&
      (open.length || (stack.length && !has(units[i + 1], stack[stack.length - 1]!))) &&
      /^[*_~]$/.test(text)
    )
      text = "\\" + text;
    starts[i] = out.length + (text.length - u.text.length);
    out += text;
    ends[i] = out.length;
    i++;
  }
  while (stack.length) out += MARKER[stack.pop()!];
  return { text: out, ends, starts };
}

/** Escapes text that leaves inline code. */
export function escapeOutOfCode(text: string): string {
  return text.replace(CODE_ESCAPES, (c) => "\\" + c);
}

/** One change that turns `old` into `next` by their common prefix and suffix. */
export function minimalDiff(
  from: number,
  old: string,
  next: string,
): { from: number; to: number; insert: string } | null {
  if (old === next) return null;
  let a = 0;
  while (a < old.length && a < next.length && old[a] === next[a]) a++;
  let b = 0;
  while (b < old.length - a && b < next.length - a && old[old.length - 1 - b] === next[next.length - 1 - b]) b++;
  return { from: from + a, to: from + old.length - b, insert: next.slice(a, next.length - b) };
}
