// remark steps for math: the syntax with its mdast nodes ("inlineMath",
// "math"), the filter that gives prices back as text, and the promotion of
// a paragraph holding only "$$…$$" to display math.
import type { Extension as FromMarkdownExtension, CompileContext, Token } from "mdast-util-from-markdown";
import type { Handle } from "mdast-util-to-markdown";
import { findInlineMath } from "./inlineMathRule";
import { mathSyntax } from "./micromarkMath";

type AnyNode = {
  type: string;
  value?: string;
  children?: AnyNode[];
  position?: { start: unknown; end: unknown };
  data?: { source?: unknown };
  meta?: string | null;
};

function mathFromMarkdown(): FromMarkdownExtension {
  return {
    enter: {
      mathFlow(this: CompileContext, token: Token) {
        this.enter({ type: "math", meta: null, value: "" } as never, token);
        this.data.mathFlowInside = undefined;
      },
      mathFlowFenceMeta(this: CompileContext) {
        this.buffer();
      },
      mathText(this: CompileContext, token: Token) {
        this.enter({ type: "inlineMath", value: "" } as never, token);
      },
    },
    exit: {
      mathFlowFenceMeta(this: CompileContext) {
        const meta = this.resume();
        const node = this.stack[this.stack.length - 1] as unknown as AnyNode;
        node.meta = meta || null;
      },
      mathFlowFence(this: CompileContext) {
        if (this.data.mathFlowInside) return;
        this.buffer();
        this.data.mathFlowInside = true;
      },
      mathFlow(this: CompileContext, token: Token) {
        const data = this.resume().replace(/^(\r?\n|\r)|(\r?\n|\r)$/g, "");
        const node = this.stack[this.stack.length - 1] as unknown as AnyNode;
        this.exit(token);
        node.value = data;
        this.data.mathFlowInside = undefined;
      },
      mathFlowValue(this: CompileContext, token: Token) {
        this.config.enter.data!.call(this, token);
        this.config.exit.data!.call(this, token);
      },
      mathText(this: CompileContext, token: Token) {
        const source = this.sliceSerialize(token);
        let open = 0;
        while (source[open] === "$") open++;
        const node = this.stack[this.stack.length - 1] as unknown as AnyNode;
        this.exit(token);
        node.value = source.slice(open, source.length - open);
        node.data = { ...(node.data ?? {}), source };
      },
    },
  };
}

declare module "mdast-util-from-markdown" {
  interface CompileData {
    mathFlowInside?: boolean;
  }
}

declare module "mdast-util-to-markdown" {
  interface ConstructNameMap {
    mathFlow: "mathFlow";
  }
}

type Handler = Handle;

function longestRun(value: string): number {
  let best = 0;
  for (const m of value.matchAll(/\$+/g)) best = Math.max(best, m[0].length);
  return best;
}

function mathToMarkdown(): { handlers: Record<string, Handler> } {
  return {
    handlers: {
      math(node: AnyNode, _parent, state) {
        const value = String(node.value ?? "");
        const fence = "$".repeat(Math.max(2, longestRun(value) + 1));
        const exit = state.enter("mathFlow");
        const lines = [fence + (node.meta ? " " + node.meta : "")];
        if (value) lines.push(value);
        lines.push(fence);
        exit();
        return lines.join("\n");
      },
      inlineMath(node: AnyNode) {
        const value = String(node.value ?? "");
        const source = node.data?.source as string | undefined;
        if (source && source.replace(/^\$+|\$+$/g, "") === value) return source;
        return "$" + value + "$";
      },
    },
  };
}

// Plain text that would read back as a formula gets its opening "$"
// escaped; dollars that cannot open one ("$5 and $6") are left alone.
export function escapeTextMath(serialized: string): string {
  const found = findInlineMath(serialized);
  if (!found.length) return serialized;
  let out = "";
  let last = 0;
  for (const m of found) {
    out += serialized.slice(last, m.from) + "\\";
    last = m.from;
  }
  return out + serialized.slice(last);
}

export function mathSafeText(base: Handler): Handler {
  return (node, parent, state, info) => escapeTextMath(base(node, parent, state, info));
}

// The processor data lists this plugin adds to.
interface ExtensionLists {
  micromarkExtensions?: unknown[];
  fromMarkdownExtensions?: unknown[];
  toMarkdownExtensions?: unknown[];
}

// Installs the syntax and the mdast conversions.
export function remarkMath(this: { data(): ExtensionLists }): void {
  const data = this.data();
  (data.micromarkExtensions ??= []).push(mathSyntax());
  (data.fromMarkdownExtensions ??= []).push(mathFromMarkdown());
  (data.toMarkdownExtensions ??= []).push(mathToMarkdown());
}

function visitParents(node: AnyNode, fn: (parent: AnyNode) => void): void {
  if (!node.children) return;
  fn(node);
  for (const k of node.children) visitParents(k, fn);
}

// Inline math that starts or ends with whitespace, or that a digit follows,
// is literal text again (so two prices in one sentence stay text).
export function remarkMathFilter() {
  return (tree: AnyNode) => {
    visitParents(tree, (parent) => {
      const kids = parent.children!;
      let changed = false;
      for (let i = 0; i < kids.length; i++) {
        const k = kids[i]!;
        if (k.type !== "inlineMath") continue;
        const value = String(k.value ?? "");
        const next = kids[i + 1];
        const digitAfter = next?.type === "text" && /^\d/.test(String(next.value ?? ""));
        if (value === "" || /^\s|\s$/.test(value) || digitAfter) {
          const source = (k.data?.source as string | undefined) ?? `$${value}$`;
          kids[i] = { type: "text", value: source, position: k.position };
          changed = true;
        }
      }
      if (!changed) return;
      // Merge neighbouring text nodes back together.
      const merged: AnyNode[] = [];
      for (const k of kids) {
        const prev = merged[merged.length - 1];
        if (prev && prev.type === "text" && k.type === "text") {
          merged[merged.length - 1] = {
            type: "text",
            value: String(prev.value) + String(k.value),
            position: prev.position && k.position ? { start: prev.position.start, end: k.position.end } : undefined,
          };
        } else merged.push(k);
      }
      parent.children = merged;
    });
  };
}

// A paragraph whose only child is inline math written with "$$" is display
// math.
export function remarkMathPromote() {
  return (tree: AnyNode) => {
    visitParents(tree, (parent) => {
      const kids = parent.children!;
      for (let i = 0; i < kids.length; i++) {
        const k = kids[i]!;
        if (k.type !== "paragraph" || k.children?.length !== 1) continue;
        const only = k.children[0]!;
        const source = only.data?.source as string | undefined;
        if (only.type === "inlineMath" && source?.startsWith("$$")) {
          kids[i] = {
            type: "math",
            value: String(only.value ?? ""),
            meta: null,
            position: k.position,
            data: { source },
          };
        }
      }
    });
  };
}
