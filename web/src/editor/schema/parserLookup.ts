// Milkdown's Markdown reader finds the schema entry for each syntax node by
// trying every node and mark spec in turn, which is a tenth of the time a
// long note takes to open. This reader keeps, per syntax node type, only the
// specs that can match it, in the same order, so it picks the same spec.
import { editorStateTimerCtx, ParserReady, parserCtx, remarkCtx, schemaCtx } from "@milkdown/kit/core";
import { createSlice, createTimer, type MilkdownPlugin } from "@milkdown/kit/ctx";
import { parserMatchError } from "@milkdown/kit/exception";
import type { MarkType, Node, NodeType, Schema } from "@milkdown/kit/prose/model";
import { ParserState } from "@milkdown/kit/transformer";
import { checkTreeBounds } from "./treeBounds";
import { readTree } from "../markdown/fastTransforms";

type MdNode = { type: string; [key: string]: unknown };
type Spec = (NodeType | MarkType) & {
  spec: { parseMarkdown: { match: (n: MdNode) => boolean; runner: (s: ParserState, n: MdNode, t: unknown) => void } };
};
export type TreeParser = (tree: MdNode) => Node;

// Reads a parsed syntax tree (one remark run serves the block map too).
export const treeParserCtx = createSlice<TreeParser | null, "lirnTreeParser">(null, "lirnTreeParser");

const DEPENDS = Symbol("depends");

// What a spec's matcher says about every node of a type: "never" and
// "always" hold when it read nothing but the type, since it then takes the
// same path for each such node; otherwise each node is asked.
function verdict(match: (n: MdNode) => boolean, type: string): "never" | "always" | "ask" {
  let other = false;
  const refuse = () => {
    other = true;
    throw DEPENDS;
  };
  const probe = new Proxy({} as MdNode, {
    get: (_t, key) => (key === "type" ? type : refuse()),
    has: refuse,
    ownKeys: refuse,
    getOwnPropertyDescriptor: refuse,
    getPrototypeOf: refuse,
  });
  try {
    const result = match(probe);
    if (other) return "ask";
    return result ? "always" : "never";
  } catch {
    return "ask";
  }
}

export function lookupParser(
  schema: Schema,
  remark: { parse(t: string): unknown; runSync(t: unknown, f: string): unknown },
) {
  // The order Milkdown tries them in.
  const specs = Object.values({ ...schema.nodes, ...schema.marks }) as Spec[];
  const byType = new Map<string, { spec: Spec; always: boolean }[]>();
  const candidates = (type: string) => {
    let list = byType.get(type);
    if (!list) {
      list = [];
      for (const spec of specs) {
        const v = verdict(spec.spec.parseMarkdown.match, type);
        if (v === "never") continue;
        list.push({ spec, always: v === "always" });
        if (v === "always") break;
      }
      byType.set(type, list);
    }
    return list;
  };
  const matchTarget = (node: MdNode): Spec => {
    for (const c of candidates(node.type)) if (c.always || c.spec.spec.parseMarkdown.match(node)) return c.spec;
    throw parserMatchError(node);
  };

  class LookupState extends ParserState {
    constructor() {
      super(schema);
      this.next = (nodes: MdNode | MdNode[] = []) => {
        for (const node of [nodes].flat()) {
          const type = matchTarget(node);
          type.spec.parseMarkdown.runner(this, node, type);
        }
        return this;
      };
      // A mark inside a mark of its own type (strong in strong, emphasis in
      // emphasis) is one mark in the document: the inner one's end must not
      // end the outer one.
      const open = new Map<MarkType, number>();
      const openMark = this.openMark;
      const closeMark = this.closeMark;
      const closeNode = this.closeNode;
      this.openMark = (markType, attrs) => {
        const depth = open.get(markType) ?? 0;
        open.set(markType, depth + 1);
        return depth > 0 ? this : openMark(markType, attrs);
      };
      this.closeMark = (markType) => {
        const depth = (open.get(markType) ?? 1) - 1;
        open.set(markType, depth);
        return depth > 0 ? this : closeMark(markType);
      };
      this.closeNode = () => {
        open.clear();
        return closeNode();
      };
    }
  }
  const parseTree: TreeParser = (tree) => {
    checkTreeBounds(tree);
    return new LookupState().next(tree).toDoc();
  };
  const parse = (text: string): Node => parseTree(readTree(remark, text));
  return { parse, parseTree };
}

const LookupParserReady = createTimer("LirnLookupParserReady");

export const lookupParserPlugin: MilkdownPlugin = (ctx) => {
  ctx.inject(treeParserCtx, null).record(LookupParserReady);
  ctx.update(editorStateTimerCtx, (timers) => [...timers, LookupParserReady]);
  return async () => {
    await ctx.wait(ParserReady);
    const reader = lookupParser(ctx.get(schemaCtx), ctx.get(remarkCtx) as never);
    ctx.set(parserCtx, reader.parse as never);
    ctx.set(treeParserCtx, reader.parseTree);
    ctx.done(LookupParserReady);
    return () => {
      ctx.remove(treeParserCtx).clearTimer(LookupParserReady);
    };
  };
};
