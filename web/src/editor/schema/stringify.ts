// Serialiser options from a note's Markdown style, and the text handler that
// leaves wikilinks unescaped.
import { defaultHandlers } from "mdast-util-to-markdown";
import { mathSafeText } from "../markdown/math/remarkMath";
import { codeHandler } from "../markdown/codeForms";
import type { MarkdownStyle } from "../markdown/style";

type Handler = (node: any, parent: any, state: any, info: any) => string;
type Join = (left: any, right: any, parent: any, state: any) => number | boolean | undefined | void;
interface StringifyOptions {
  handlers?: Record<string, Handler>;
  join?: Join[];
  [key: string]: unknown;
}

const WIKILINK = /!?\[\[([^\]|]+)(?:\|([^\]]+))?]]/g;
const LONE_BR = /^<br\s*\/?>$/i;

function tightListJoin(left: any, right: any, parent: any): number | undefined {
  if (left.type !== "paragraph" || right.type !== "list") return undefined;
  if (parent.type !== "root" && parent.type !== "blockquote") return undefined;
  if (
    left.children?.length === 1 &&
    left.children[0].type === "html" &&
    LONE_BR.test(String(left.children[0].value).trim())
  )
    return undefined;
  if (right.ordered && right.start != null && right.start !== 1) return undefined;
  const first = right.children?.[0];
  if (!first || !first.children || first.children.length === 0) return undefined;
  return 0;
}

function wikilinkText(base: Handler | undefined): Handler {
  return (node, parent, state, info) => {
    const value = String(node.value ?? "");
    const plain = (v: string, i: any) => (base ? base({ ...node, value: v }, parent, state, i) : state.safe(v, i));
    if (!value.includes("[[")) return plain(value, info);
    const inCell = (state.stack as string[]).includes("tableCell");
    let out = "";
    let last = 0;
    WIKILINK.lastIndex = 0;
    for (let m = WIKILINK.exec(value); m; m = WIKILINK.exec(value)) {
      if (m.index > last)
        out += plain(value.slice(last, m.index), { ...info, before: out.slice(-1) || info.before, after: "[" });
      out += inCell ? m[0].replace(/\|/g, "\\|") : m[0];
      last = m.index + m[0].length;
    }
    if (last < value.length) out += plain(value.slice(last), { ...info, before: "]", after: info.after });
    return out;
  };
}

export function stringifyOptions(prev: StringifyOptions, style: MarkdownStyle): StringifyOptions {
  const handlers: Record<string, Handler> = { ...(prev.handlers ?? {}) };
  handlers.text = mathSafeText(wikilinkText(prev.handlers?.text));
  handlers.code = codeHandler((prev.handlers?.code ?? defaultHandlers.code) as never) as Handler;
  if (style.hardBreak === "spaces") handlers.break = () => "  \n";
  const join = [...(prev.join ?? [])];
  if (style.listAfterParagraph === "tight") join.push(tightListJoin);
  return {
    ...prev,
    bullet: style.bullet,
    bulletOther: style.bullet === "-" ? "*" : "-",
    rule: style.rule.char,
    ruleRepetition: style.rule.repetition,
    ruleSpaces: style.rule.spaces,
    handlers,
    join,
  };
}
