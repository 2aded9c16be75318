// The writer opens the marks of a text run in the order that nests them as
// the text does: a mark that goes on further is opened first, around the
// ones that end sooner. Milkdown opens them in schema order, which writes
// `[*foo* bar]` as two links, one inside the emphasis.
import { editorStateTimerCtx, remarkCtx, schemaCtx, serializerCtx, SerializerReady } from "@milkdown/kit/core";
import { createTimer, type MilkdownPlugin } from "@milkdown/kit/ctx";
import type { Fragment, Node, Schema } from "@milkdown/kit/prose/model";
import { SerializerState } from "@milkdown/kit/transformer";

// The run with each node's marks ordered by how many nodes they span from
// there (schema order among equals). The writer reads only `marks`, the
// node's own fields and its neighbours, so a node that shadows its marks
// stands in for it.
function byExtent(run: Fragment): Fragment {
  const kids: Node[] = [];
  let nested = false;
  run.forEach((k) => {
    kids.push(k);
    if (k.marks.length > 1) nested = true;
  });
  if (!nested) return run;
  // How many nodes each mark of each node spans from there on.
  const spans: number[][] = [];
  for (let i = kids.length - 1; i >= 0; i--) {
    const next = kids[i + 1];
    spans[i] = kids[i]!.marks.map((m) => {
      const j = next ? next.marks.findIndex((x) => x.eq(m)) : -1;
      return 1 + (j >= 0 ? spans[i + 1]![j]! : 0);
    });
  }
  let changed = false;
  const ordered = kids.map((k, i) => {
    if (k.marks.length < 2) return k;
    const marks = k.marks
      .map((m, rank) => ({ m, rank, span: spans[i]![rank]! }))
      .sort((a, b) => b.span - a.span || a.rank - b.rank)
      .map((x) => x.m);
    if (marks.every((m, j) => m === k.marks[j])) return k;
    changed = true;
    return Object.create(k, { marks: { value: marks } }) as Node;
  });
  if (!changed) return run;
  // What the writer takes for a fragment: an own `size`, `forEach` and `maybeChild`.
  return {
    size: run.size,
    forEach: (f: (node: Node, offset: number, index: number) => void) => {
      let offset = 0;
      ordered.forEach((k, i) => {
        f(k, offset, i);
        offset += k.nodeSize;
      });
    },
    maybeChild: (i: number) => ordered[i] ?? null,
  } as unknown as Fragment;
}

class NestingSerializerState extends SerializerState {
  constructor(schema: Schema) {
    super(schema);
    const next = this.next;
    this.next = (nodes) => {
      const run = nodes as Fragment;
      if (Object.prototype.hasOwnProperty.call(run, "size") && run.firstChild?.isInline) return next(byExtent(run));
      return next(nodes);
    };
  }
}

const MarkNestingReady = createTimer("LirnMarkNestingReady");

export const markNestingPlugin: MilkdownPlugin = (ctx) => {
  ctx.record(MarkNestingReady);
  ctx.update(editorStateTimerCtx, (timers) => [...timers, MarkNestingReady]);
  return async () => {
    await ctx.wait(SerializerReady);
    // Not `create`: it builds the base class whatever it is called on.
    const state = new NestingSerializerState(ctx.get(schemaCtx));
    const remark = ctx.get(remarkCtx);
    ctx.set(serializerCtx, (content) => {
      state.run(content);
      return state.toString(remark);
    });
    ctx.done(MarkNestingReady);
    return () => {
      ctx.clearTimer(MarkNestingReady);
    };
  };
};
