// The rich editor's remark steps, done in one walk over a tree from the quick
// reader. Such a tree holds no HTML, definitions, references or math, so of
// the steps only these change it: list item numbers, soft line breaks as
// inline breaks, emphasis markers, blank-line runs as empty paragraphs and
// mermaid and SVG fences as their own nodes. Each step's own walk over a
// whole long note was most of its reading once the parse was quick.
// `transformsAgree` checks the walk against the editor's steps on a sample
// before it is trusted, so a step added later turns it off, not wrong.
import { readFast, readInPieces, type MdastNode } from "./fastReader";

const LINE_END = /[\t ]*(?:\r?\n|\r)/g;
const PROMOTED: Record<string, string> = { mermaid: "mermaidBlock", svg: "svgBlock" };

export function transformFast(root: MdastNode, text: string): MdastNode {
  walk(root, text);
  fillGaps(root);
  return root;
}

function walk(node: MdastNode, text: string): void {
  const kids = node.children;
  if (!kids) return;
  if (node.type === "list" && node.ordered) {
    const start = (node.start as number | null) ?? 1;
    kids.forEach((k, i) => (k.label = i + start));
  }
  let out: MdastNode[] | null = null;
  for (let i = 0; i < kids.length; i++) {
    let kid = kids[i]!;
    if (kid.type === "text") {
      const parts = splitLines(kid.value as string);
      if (parts) {
        out ??= kids.slice(0, i);
        out.push(...parts);
        continue;
      }
    } else if (kid.type === "emphasis" || kid.type === "strong") {
      kid.marker = text.charAt(kid.position!.start.offset);
    } else if (kid.type === "code") {
      const type =
        PROMOTED[
          String(kid.lang ?? "")
            .trim()
            .toLowerCase()
        ];
      if (type) kid = { ...kid, type };
    }
    walk(kid, text);
    if (out) out.push(kid);
    else kids[i] = kid;
  }
  if (out) node.children = out;
}

// A text's line endings as inline breaks, as the editor's line-break step
// makes them: the pieces lose their positions.
function splitLines(value: string): MdastNode[] | null {
  LINE_END.lastIndex = 0;
  let match = LINE_END.exec(value);
  if (!match) return null;
  const out: MdastNode[] = [];
  let start = 0;
  while (match) {
    if (start !== match.index) out.push({ type: "text", value: value.slice(start, match.index) });
    out.push({ type: "break", data: { isInline: true } });
    start = match.index + match[0].length;
    match = LINE_END.exec(value);
  }
  if (start < value.length) out.push({ type: "text", value: value.slice(start) });
  return out;
}

// Blank lines between top-level blocks: a gap of g lines holds
// floor((g - 1) / 2) empty paragraphs.
function fillGaps(root: MdastNode): void {
  const kids = root.children ?? [];
  const out: MdastNode[] = [];
  let prevEnd: number | null = null;
  for (const kid of kids) {
    const start = kid.position!.start.line;
    const count = prevEnd === null ? Math.floor((start - 1) / 2) : Math.floor((start - prevEnd - 2) / 2);
    for (let i = 0; i < count; i++) out.push({ type: "paragraph", children: [] });
    out.push(kid);
    prevEnd = kid.position!.end.line;
  }
  root.children = out;
}

// Every node kind the quick reader makes, with the gaps and breaks the walk
// rewrites.
const SAMPLE = [
  "",
  "",
  "# Title *a* **b**",
  "",
  "",
  "",
  "",
  "Text with `code`, _e_, __s__, [a *link*](/u 'T') and ![img *x*](/i)",
  "over two lines  ",
  "and a hard break\\",
  "end.",
  "",
  "Setext",
  "===",
  "",
  "- one",
  "- two",
  "",
  "  more",
  "  1. nested",
  "  2. list",
  "",
  "3) three",
  "4) four",
  "",
  "***",
  "",
  "| a | *b* | `c\\|d` |",
  "| - | :-: | --: |",
  "| e \\| f | [g](h) |",
  "",
  "~~Struck~~ and ~once~ *~both~*, see https://e.org/p and www.x.io.",
  "",
  "> quoted *line*",
  "> over two",
  ">",
  "> - and a list",
  "",
  "```mermaid",
  "graph",
  "```",
  "",
  "``` SVG x",
  "<svg/>",
  "```",
  "",
  "```js",
  "code",
  "```",
  "",
].join("\n");

const agreed = new WeakMap<object, boolean>();

type Remark = { parse(text: string): unknown; runSync(tree: never, file: string): unknown };

// A text read as the editor's remark reads it, through the quick reader where
// it can.
export function readTree(remark: Remark, text: string): MdastNode {
  const fast = readFast(text);
  if (fast && transformsAgree(remark)) return transformFast(fast, text);
  const tree = fast ?? readInPieces(text, (piece) => remark.parse(piece) as MdastNode) ?? remark.parse(text);
  return remark.runSync(tree as never, text) as MdastNode;
}

// Whether the walk gives what the processor's own steps give.
export function transformsAgree(remark: Pick<Remark, "runSync">): boolean {
  let ok = agreed.get(remark);
  if (ok === undefined) {
    const theirs = remark.runSync(readFast(SAMPLE) as never, SAMPLE);
    ok = sameTree(transformFast(readFast(SAMPLE)!, SAMPLE), theirs);
    agreed.set(remark, ok);
  }
  return ok;
}

function sameTree(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || !a || !b) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a).filter((k) => (a as Record<string, unknown>)[k] !== undefined);
  const kb = Object.keys(b).filter((k) => (b as Record<string, unknown>)[k] !== undefined);
  if (ka.length !== kb.length) return false;
  for (const k of ka) if (!sameTree((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k])) return false;
  return true;
}
