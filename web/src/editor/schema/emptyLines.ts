// Blank-line runs survive a round trip as empty paragraphs: a gap of g blank
// lines between two blocks holds floor((g - 1) / 2) of them, and "<br>" HTML
// that only stood for an empty line is dropped.
import { $remark } from "@milkdown/kit/utils";

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
  position?: { start: { line: number; offset?: number }; end: { line: number; offset?: number } };
}

const BR = new Set(["<br />", "<br>", "<br >", "<br/>"]);
const isBr = (n: MdNode) => n.type === "html" && BR.has((n.value ?? "").trim());
const KEEP_BR = new Set(["paragraph", "heading", "tableCell", "emphasis", "strong", "delete", "link", "linkReference"]);

const emptyParagraph = (): MdNode => ({ type: "paragraph", children: [] });

function fillGaps(container: MdNode, firstLine: number): void {
  const kids = container.children;
  if (!kids || kids.length === 0) return;
  const out: MdNode[] = [];
  let prevEnd: number | null = null;
  for (const kid of kids) {
    const start = kid.position?.start.line;
    if (start !== undefined) {
      const count = prevEnd === null ? Math.floor((start - firstLine) / 2) : Math.floor((start - prevEnd - 2) / 2);
      for (let i = 0; i < count; i++) out.push(emptyParagraph());
    }
    out.push(kid);
    if (kid.position) prevEnd = kid.position.end.line;
  }
  container.children = out;
}

function removeBreaks(node: MdNode): void {
  const kids = node.children;
  if (!kids) return;
  if (node.type === "paragraph" && kids.length > 0 && kids.every(isBr)) {
    node.children = [];
    return;
  }
  if (!KEEP_BR.has(node.type)) node.children = kids.filter((k) => !isBr(k));
  for (const k of node.children ?? []) removeBreaks(k);
}

function visitContainers(node: MdNode): void {
  if (node.type === "root") fillGaps(node, 1);
  else if (node.type === "blockquote" && node.position) fillGaps(node, node.position.start.line);
  for (const k of node.children ?? [])
    if (k.type === "root" || k.type === "blockquote" || k.children) visitContainers(k);
}

export const lirnEmptyLines = $remark("lirnEmptyLines", () => () => (tree: unknown) => {
  const root = tree as MdNode;
  removeBreaks(root);
  visitContainers(root);
});
