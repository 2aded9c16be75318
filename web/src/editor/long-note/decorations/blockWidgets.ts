// Math blocks, display-math paragraphs and diagram fences drawn as block
// widgets, built per piece for the pieces near the viewport only.
import { EditorSelection, type EditorState, type Extension, type Range, type Text } from "@codemirror/state";
import { Decoration, EditorView, WidgetType } from "@codemirror/view";
import { pieceIndexField, pieceTree } from "../pieces";
import { fenceInfo } from "./build";
import { renderBlockBody, type BlockKind } from "./blockRender";
import { adoptBlockEditor, openBlockEditor } from "../blocks/blockEditing";
import { leavesOf, type ChainNode, type Leaf } from "./leaves";
import { blockFrame, blockLines, nesting, pieceWidgets } from "./pieceWidgets";
import { gapBetween } from "./spacing";

class BlockWidget extends WidgetType {
  constructor(
    readonly kind: BlockKind,
    readonly body: string,
    readonly gap: number,
    readonly quote: number,
    readonly indent: number,
    readonly nodeName: string,
    readonly length: number,
  ) {
    super();
  }
  eq(o: BlockWidget) {
    return (
      o.kind === this.kind &&
      o.body === this.body &&
      o.gap === this.gap &&
      o.quote === this.quote &&
      o.indent === this.indent &&
      o.length === this.length
    );
  }
  get estimatedHeight() {
    return this.gap + (this.kind === "math" ? 64 : 240);
  }
  toDOM(view: EditorView) {
    const el = blockFrame(this.nodeName, this.gap, this.quote, this.indent);
    el.dataset.length = String(this.length);
    el.appendChild(renderBlockBody(this.kind, this.body));
    // A press on the figure edits its source; beside it, the caret goes before the block.
    el.addEventListener("mousedown", (e) => {
      const target = e.target as HTMLElement;
      if (e.button !== 0 || target.closest(".source-block-editor")) return;
      e.preventDefault();
      const from = view.posAtDOM(el);
      if (target.closest(".lirn-math, .lirn-mermaid, .lirn-svg"))
        openBlockEditor(view, el, { from, to: from + this.length, kind: this.kind, body: this.body });
      else {
        view.dispatch({ selection: EditorSelection.cursor(from), userEvent: "select.pointer" });
        view.focus();
      }
    });
    queueMicrotask(() => {
      if (el.isConnected) adoptBlockEditor(view, el, view.posAtDOM(el));
    });
    return el;
  }
  ignoreEvent() {
    return true;
  }
}

// The body of a block without its container prefixes and fences.
function bodyOf(doc: Text, leaf: Leaf, kind: BlockKind): string {
  const first = doc.lineAt(leaf.from);
  const last = doc.lineAt(Math.max(leaf.from, leaf.to - 1));
  if (leaf.name === "Paragraph") return doc.sliceString(leaf.from, leaf.to).trim().slice(2, -2);
  const lines: string[] = [];
  for (let n = first.number + 1; n <= last.number; n++) lines.push(doc.line(n).text.replace(/^(?:[ \t]*>[ \t]?)*/, ""));
  const closing = kind === "math" ? /^\s*\${2,}\s*$/ : /^\s*(`{3,}|~{3,})\s*$/;
  if (lines.length && closing.test(lines[lines.length - 1]!)) lines.pop();
  return lines.join("\n");
}

function kindOf(leaf: Leaf, doc: Text): BlockKind | null {
  if (leaf.name === "BlockMath" || leaf.chain[leaf.chain.length - 1]!.displayMath) return "math";
  if (leaf.name === "FencedCode") {
    const info = fenceInfo(leaf.node, doc, leaf.offset);
    if (info === "mermaid" || info === "svg") return info;
  }
  return null;
}

function piecesDecorations(state: EditorState, i: number): Range<Decoration>[] {
  const index = state.field(pieceIndexField);
  const doc = state.doc;
  const out: Range<Decoration>[] = [];
  let prev: readonly ChainNode[] | null = null;
  for (const leaf of leavesOf(pieceTree(state, i), index.starts[i]!)) {
    const kind = kindOf(leaf, doc);
    if (kind) {
      const { from, to } = blockLines(doc, leaf);
      const { quote, indent } = nesting(leaf.chain);
      const nodeName = kind === "math" ? "BlockMath" : "FencedCode";
      const widget = new BlockWidget(
        kind,
        bodyOf(doc, leaf, kind),
        gapBetween(prev, leaf.chain),
        quote,
        indent,
        nodeName,
        to - from,
      );
      out.push(Decoration.replace({ widget, block: true }).range(from, to));
    }
    prev = leaf.chain;
  }
  return out;
}

const blocks = pieceWidgets({ build: piecesDecorations, dropChanged: true });

export function blockWidgetsExtension(): Extension {
  return blocks.extension;
}

export interface BlockAt {
  from: number;
  to: number;
  kind: BlockKind;
  body: string;
}

// The math or diagram block widget that covers or touches `pos`, if drawn.
export function blockWidgetAt(state: EditorState, pos: number): BlockAt | null {
  const field = state.field(blocks.field, false);
  if (!field) return null;
  let found: BlockAt | null = null;
  field.deco.between(pos, pos, (from, to, deco) => {
    const w = deco.spec.widget;
    if (w instanceof BlockWidget) {
      found = { from, to, kind: w.kind, body: w.body };
      return false;
    }
    return undefined;
  });
  return found;
}
