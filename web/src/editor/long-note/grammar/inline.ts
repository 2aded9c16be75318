// The program's inline extensions: wikilinks, inline math, strikethrough with
// one- and two-tilde kinds, and stand-ins for Lezer's emphasis, link end and
// autolink parsers that call the originals.
import {
  Autolink as LezerAutolink,
  InlineContext,
  parser as commonmark,
  type InlineParser,
  type MarkdownConfig,
} from "@lezer/markdown";
import { tags } from "@lezer/highlight";
import { StrikeDouble, StrikeSingle } from "./delimiters";
import { charAfter, charBefore, flanks } from "./flanking";
import { wikilinkAt } from "../../figures/wikilinks/wikilinkMatch";
import { normaliseLabel, type Definitions } from "./labels";

type InlineParse = InlineParser["parse"];

interface LezerInline {
  inlineNames: string[];
  inlineParsers: (InlineParse | undefined)[];
}

function lookupInline(source: unknown, name: string, failure: string): InlineParse {
  const p = source as LezerInline;
  const found = p.inlineParsers[p.inlineNames.indexOf(name)];
  if (!found) throw new Error(failure);
  return found;
}

const lezerEmphasis = lookupInline(commonmark, "Emphasis", "Lezer emphasis parser not found");
const lezerLinkEnd = lookupInline(commonmark, "LinkEnd", "Lezer link end parser not found");
const lezerAutolink = lookupInline(commonmark.configure(LezerAutolink), "Autolink", "Lezer autolink parser not found");

// The definition set of the parse under way (set by the parse entry).
let definitions: Definitions = new Map();
export function setActiveDefinitions(defs: Definitions): Definitions {
  const before = definitions;
  definitions = defs;
  return before;
}

const DOLLAR = 36;
const TILDE = 126;

interface Part {
  type?: unknown;
  from: number;
  to: number;
  side?: number;
}
const partsOf = (cx: InlineContext) => (cx as unknown as { parts: (Part | null)[] }).parts;

export const Wikilink: MarkdownConfig = {
  defineNodes: [
    { name: "Wikilink", style: tags.link },
    { name: "WikilinkMark", style: tags.processingInstruction },
  ],
  parseInline: [
    {
      name: "Wikilink",
      before: "Link",
      parse(cx, next, pos) {
        if (next !== 91 || cx.char(pos + 1) !== 91) return -1;
        const m = wikilinkAt(cx.text, pos - cx.offset);
        if (!m) return -1;
        const end = m.end + cx.offset;
        return cx.addElement(
          cx.elt("Wikilink", pos, end, [cx.elt("WikilinkMark", pos, pos + 2), cx.elt("WikilinkMark", end - 2, end)]),
        );
      },
    },
  ],
};

const isSpace = (ch: number) => ch === 32 || ch === 9 || ch === 10 || ch === 13 || ch === 12 || ch === 0xa0;

export const InlineMath: MarkdownConfig = {
  defineNodes: [
    { name: "InlineMath", style: tags.special(tags.content) },
    { name: "InlineMathMark", style: tags.processingInstruction },
  ],
  parseInline: [
    {
      name: "InlineMath",
      before: "Emphasis",
      parse(cx, next, pos) {
        if (next !== DOLLAR || cx.char(pos - 1) === DOLLAR) return -1;
        let open = pos;
        while (cx.char(open) === DOLLAR) open++;
        const size = open - pos;
        const first = cx.char(open);
        if (first < 0 || isSpace(first)) return -1;
        for (let i = open; i < cx.end; i++) {
          const ch = cx.char(i);
          if (ch === 10) return -1;
          if (ch !== DOLLAR) continue;
          let run = i;
          while (cx.char(run) === DOLLAR) run++;
          const after = cx.char(run);
          if (run - i === size && !isSpace(cx.char(i - 1)) && !(after >= 48 && after <= 57))
            return cx.addElement(
              cx.elt("InlineMath", pos, run, [cx.elt("InlineMathMark", pos, open), cx.elt("InlineMathMark", i, run)]),
            );
          i = run - 1;
        }
        return -1;
      },
    },
  ],
};

export const Strikethrough: MarkdownConfig = {
  defineNodes: [
    { name: "Strikethrough", style: { "Strikethrough/...": tags.strikethrough } },
    { name: "StrikethroughMark", style: tags.processingInstruction },
  ],
  parseInline: [
    {
      name: "Strikethrough",
      after: "Emphasis",
      parse(cx, next, pos) {
        if (next !== TILDE || cx.char(pos - 1) === TILDE) return -1;
        let end = pos;
        while (cx.char(end) === TILDE) end++;
        if (end - pos > 2) return -1;
        const f = flanks(charBefore(cx.text, pos - cx.offset), charAfter(cx.text, end - cx.offset));
        return cx.addDelimiter(end - pos === 1 ? StrikeSingle : StrikeDouble, pos, end, f.left, f.right);
      },
    },
  ],
};

// Recomputes the sides of the delimiter Lezer's emphasis parser appended.
export const EmphasisFlanking: MarkdownConfig = {
  parseInline: [
    {
      name: "Emphasis",
      parse(cx, next, pos) {
        const end = lezerEmphasis(cx, next, pos);
        if (end < 0) return end;
        const parts = partsOf(cx);
        const delim = parts[parts.length - 1];
        if (!delim || typeof delim.side !== "number") return end;
        const before = charBefore(cx.text, pos - cx.offset);
        const after = charAfter(cx.text, end - cx.offset);
        const f = flanks(before, after);
        let open = f.left && (next === 42 || !f.right || f.punctBefore);
        let close = f.right && (next === 42 || !f.left || f.punctAfter);
        if (after === "~") open = true;
        if (before === "~") close = true;
        delim.side = (open ? 1 : 0) | (close ? 2 : 0);
        return end;
      },
    },
  ],
};

const LINK_LABEL = /^\[((?:[^\]\\]|\\.)*)\]/;

// "]" closes a link only when it has a URL or its label is defined.
export const LinkEnd: MarkdownConfig = {
  parseInline: [
    {
      name: "LinkEnd",
      parse(cx, next, pos) {
        if (next !== 93) return -1;
        const parts = partsOf(cx);
        let i = parts.length - 1;
        for (; i >= 0; i--) {
          const part = parts[i];
          if (part && part.type && isLinkOpener(cx, part)) break;
        }
        if (i < 0) return -1;
        const opener = parts[i]!;
        if (opener.side && !linkResolves(cx, opener.to, pos)) {
          parts[i] = null;
          return -1;
        }
        return lezerLinkEnd(cx, next, pos);
      },
    },
  ],
};

// Lezer's link and image openers are the unresolved delimiters over "[" and "![".
function isLinkOpener(cx: InlineContext, part: Part): boolean {
  if (typeof part.side !== "number" || (part.type as { resolve?: string }).resolve) return false;
  const text = cx.slice(part.from, part.to);
  return text === "[" || text === "![";
}

function linkResolves(cx: InlineContext, textFrom: number, close: number): boolean {
  const text = cx.slice(textFrom, close);
  const defined = (label: string) => {
    const key = normaliseLabel(label);
    return key !== "" && definitions.has(key);
  };
  const next = cx.char(close + 1);
  if (next === 40) {
    let p = cx.skipSpace(close + 2);
    if (cx.char(p) === 60 && cx.char(p + 1) === 62) p = cx.skipSpace(p + 2);
    if (cx.char(p) === 41) return defined(text);
    return true;
  }
  if (next === 91) {
    const m = LINK_LABEL.exec(cx.slice(close + 1, cx.end));
    const label = m?.[1];
    if (label !== undefined && label.trim() !== "") return defined(label);
  }
  return defined(text);
}

const WWW_BEFORE = /[\s(*_[\]~]/;

export const AutolinkGuard: MarkdownConfig = {
  parseInline: [
    {
      name: "Autolink",
      after: "InlineCode",
      parse(cx, next, pos) {
        if ((next === 119 || next === 87) && /^www\./i.test(cx.slice(pos, pos + 4))) {
          const before = cx.slice(pos - 1, pos);
          if (before !== "" && !WWW_BEFORE.test(before)) return -1;
        }
        return lezerAutolink(cx, next, pos);
      },
    },
  ],
};
