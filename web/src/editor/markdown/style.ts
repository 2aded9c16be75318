// The Markdown style of a note, detected once from its body, so that text the
// editor writes looks like the text around it.
import { FenceTracker } from "./fences";

export interface MarkdownStyle {
  bullet: "-" | "*" | "+";
  hardBreak: "spaces" | "backslash";
  rule: { char: "-" | "*" | "_"; repetition: number; spaces: boolean };
  listAfterParagraph: "tight" | "spaced";
}

export const DEFAULT_STYLE: MarkdownStyle = {
  bullet: "-",
  hardBreak: "backslash",
  rule: { char: "-", repetition: 3, spaces: false },
  listAfterParagraph: "spaced",
};

const RULE = /^ {0,3}([-*_])((?:[ \t]*\1){2,})[ \t]*$/;
const BULLET = /^\s*([-*+])[ \t]+\S/;
const LIST_ITEM = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;

const isBlank = (line: string) => line.trim() === "";

function stripQuote(line: string): string {
  const c = line.charCodeAt(0);
  if (c !== 32 && c !== 62) return line;
  let s = line.replace(/^ {0,3}/, "");
  while (s.startsWith(">"))
    s = s
      .slice(1)
      .replace(/^ ?/, "")
      .replace(/^ {0,3}/, "");
  return s;
}

// A rule's first character after at most three spaces is its own.
function mayBeRule(line: string): boolean {
  let i = 0;
  while (i < 3 && line.charCodeAt(i) === 32) i++;
  const c = line.charCodeAt(i);
  return c === 45 || c === 42 || c === 95;
}

function isPlainParagraphLine(line: string): boolean {
  if (isBlank(line)) return false;
  if (RULE.test(line)) return false;
  const s = line.replace(/^ {0,3}/, "");
  if (/^#{1,6}(?:\s|$)/.test(s)) return false;
  if (/^[>|<]/.test(s)) return false;
  return !LIST_ITEM.test(s);
}

export function detectMarkdownStyle(body: string): MarkdownStyle {
  const lines = body.split("\n");
  const bullets = { "-": 0, "*": 0, "+": 0 };
  let spaces = 0;
  let backslash = 0;
  const rules: { char: "-" | "*" | "_"; line: string }[] = [];
  let tight = 0;
  let spaced = 0;
  const fence = new FenceTracker();
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    if (fence.feed(line)) continue;
    const ruleMatch = mayBeRule(line) ? RULE.exec(line) : null;
    if (ruleMatch) {
      const prev = i > 0 ? lines[i - 1]! : "";
      if (!(ruleMatch[1] === "-" && !isBlank(prev))) rules.push({ char: ruleMatch[1] as "-" | "*" | "_", line });
    } else {
      const b = BULLET.exec(line);
      if (b) bullets[b[1] as "-" | "*" | "+"]++;
    }
    const next = lines[i + 1];
    const last = line.charCodeAt(line.length - 1);
    if ((last === 32 || last === 92) && next !== undefined && !isBlank(next)) {
      if (/\S {2,}$/.test(line)) spaces++;
      else if (/(^|[^\\])(\\\\)*\\$/.test(line)) backslash++;
    }
    const s = stripQuote(line);
    if (LIST_ITEM.test(s) && !RULE.test(s) && i > 0) {
      const prev = stripQuote(lines[i - 1]!);
      if (isPlainParagraphLine(prev)) tight++;
      else if (isBlank(prev) && i > 1 && isPlainParagraphLine(stripQuote(lines[i - 2]!))) spaced++;
    }
  }
  let bullet: MarkdownStyle["bullet"] = "-";
  if (bullets["*"] > bullets["-"]) bullet = "*";
  else if (bullets["+"] > bullets["-"]) bullet = "+";
  let rule = DEFAULT_STYLE.rule;
  if (rules.length) {
    const counts = new Map<string, number>();
    for (const r of rules) counts.set(r.char, (counts.get(r.char) ?? 0) + 1);
    let best = rules[0]!.char;
    for (const r of rules) if ((counts.get(r.char) ?? 0) > (counts.get(best) ?? 0)) best = r.char;
    const first = rules.find((r) => r.char === best)!.line.trim();
    rule = { char: best, repetition: first.replace(/[ \t]/g, "").length, spaces: /[ \t]/.test(first) };
  }
  return {
    bullet,
    hardBreak: spaces > backslash ? "spaces" : "backslash",
    rule,
    listAfterParagraph: tight > spaced ? "tight" : "spaced",
  };
}
