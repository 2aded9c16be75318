// Block extensions: "$$" math blocks and HTML blocks inside lists and quotes.
import { parser as commonmark, type BlockParser, type Element, type Line, type MarkdownConfig } from "@lezer/markdown";
import { tags } from "@lezer/highlight";

type BlockParse = NonNullable<BlockParser["parse"]>;

function lookupBlock(name: string, failure: string): BlockParse {
  const p = commonmark as unknown as { blockNames: string[]; blockParsers: (BlockParse | undefined)[] };
  const found = p.blockParsers[p.blockNames.indexOf(name)];
  if (!found) throw new Error(failure);
  return found;
}

const lezerHTMLBlock = lookupBlock("HTMLBlock", "Lezer HTML block parser not found");

const DOLLAR = 36;

// How many containers the line continues (kept by Lezer on the line).
const depthOf = (line: Line): number => (line as unknown as { depth: number }).depth;

// The length of the opening "$" run, or -1 when the line does not open a block.
function mathOpening(line: Line): number {
  if (line.next !== DOLLAR || line.indent - line.baseIndent >= 4) return -1;
  let end = line.pos;
  while (line.text.charCodeAt(end) === DOLLAR) end++;
  if (end - line.pos < 2) return -1;
  if (line.text.indexOf("$", end) >= 0) return -1;
  return end - line.pos;
}

function mathClosing(line: Line, size: number): number {
  if (line.indent - line.baseIndent >= 4) return -1;
  let end = line.pos;
  while (line.text.charCodeAt(end) === DOLLAR) end++;
  if (end - line.pos < size) return -1;
  return line.skipSpace(end) === line.text.length ? end : -1;
}

export const BlockMath: MarkdownConfig = {
  defineNodes: [
    { name: "BlockMath", block: true, style: tags.special(tags.content) },
    { name: "BlockMathMark", style: tags.processingInstruction },
  ],
  parseBlock: [
    {
      name: "BlockMath",
      before: "FencedCode",
      endLeaf: (_cx, line) => mathOpening(line) >= 0,
      parse(cx, line) {
        const size = mathOpening(line);
        if (size < 0) return false;
        const from = cx.lineStart + line.pos;
        const marks: Element[] = [cx.elt("BlockMathMark", from, from + size)];
        while (cx.nextLine() && depthOf(line) >= cx.depth) {
          const close = mathClosing(line, size);
          for (const m of line.markers) marks.push(m);
          if (close >= 0) {
            marks.push(cx.elt("BlockMathMark", cx.lineStart + line.pos, cx.lineStart + close));
            cx.nextLine();
            break;
          }
        }
        cx.addElement(cx.elt("BlockMath", from, cx.prevLineEnd(), marks));
        return true;
      },
    },
  ],
};

const BLOCK_TAG =
  /^<\/?(?:address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|details|dialog|dir|div|dl|dt|fieldset|figcaption|figure|footer|form|frame|frameset|h1|h2|h3|h4|h5|h6|head|header|hr|html|iframe|legend|li|link|main|menu|menuitem|nav|noframes|ol|optgroup|option|p|param|section|source|summary|table|tbody|td|tfoot|th|thead|title|tr|track|ul)(?:\s|\/?>|$)/i;
const LONE_TAG =
  /^(?:<\/[a-z][\w-]*\s*>|<[a-z][\w-]*(?:\s+[a-z:_][\w.:-]*(?:\s*=\s*(?:[^\s"'=<>`]+|'[^']*'|"[^"]*"))?)*\s*\/?>)\s*$/i;

const blank = (text: string) => /^[ \t]*$/.test(text);

export const NestedHTMLBlock: MarkdownConfig = {
  parseBlock: [
    {
      name: "HTMLBlock",
      parse(cx, line) {
        if (cx.depth <= 1 || line.next !== 60) return lezerHTMLBlock(cx, line);
        const rest = line.text.slice(line.pos);
        if (!BLOCK_TAG.test(rest) && !LONE_TAG.test(rest)) return lezerHTMLBlock(cx, line);
        const from = cx.lineStart + line.pos;
        const marks: Element[] = [];
        while (cx.nextLine()) {
          if (depthOf(line) < cx.depth || blank(line.text.slice(line.pos))) break;
          for (const m of line.markers) marks.push(m);
        }
        cx.addElement(cx.elt("HTMLBlock", from, cx.prevLineEnd(), marks));
        return true;
      },
    },
  ],
};
