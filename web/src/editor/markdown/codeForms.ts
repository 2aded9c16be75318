// How the source writes each code block of a block (indented, or fenced
// with which character and how many), so that the serialiser writes an
// edited block's code the same way and the change is only the user's.
// The editor's nodes do not keep the form; a block written without forms
// gets the serialiser's own fences.
import type { Handle, State } from "mdast-util-to-markdown";

// null: indented; else the opening fence (three or more backticks or tildes).
export type CodeForm = string | null;

interface MdNode {
  type: string;
  children?: MdNode[];
  position?: { start: { offset?: number } };
}

// The code blocks of `source` in order, as a parse of it finds them.
export function codeFormsOf(remark: { parse(text: string): unknown }, source: string): CodeForm[] {
  const out: CodeForm[] = [];
  const walk = (n: MdNode) => {
    if (n.type === "code") {
      const at = n.position?.start.offset ?? 0;
      const fence = /^(`{3,}|~{3,})/.exec(source.slice(at, at + 1000));
      out.push(fence ? fence[1]! : null);
    }
    n.children?.forEach(walk);
  };
  walk(remark.parse(source) as MdNode);
  return out;
}

let forms: readonly CodeForm[] | null = null;
let next = 0;

// Runs a serialisation that writes its code blocks in the given forms.
export function withCodeForms<T>(given: readonly CodeForm[] | null, run: () => T): T {
  const saved = [forms, next] as const;
  forms = given;
  next = 0;
  try {
    return run();
  } finally {
    [forms, next] = saved;
  }
}

// What an indented code block can hold: no info, some text, and no blank
// first or last line.
const indentable = (value: string, lang: unknown) =>
  !!value && !lang && /[^\n\r ]/.test(value) && !/^[\t ]*(?:[\n\r]|$)|(?:^|[\n\r])[\t ]*$/.test(value);

// The shortest fence of `char`, at least `min` long, that no line of the
// code closes.
function fenceFor(value: string, char: string, min: number): string {
  let len = min;
  const closing = new RegExp(`^ {0,3}(\\${char}{3,})[ \\t]*$`, "gm");
  for (const m of value.matchAll(closing)) if (m[1]!.length >= len) len = m[1]!.length + 1;
  return char.repeat(len);
}

export function codeHandler(base: Handle): Handle {
  return (node, parent, state: State, info) => {
    const form = forms ? forms[next++] : undefined;
    if (form === undefined) return base(node, parent, state, info);
    const code = node as { value?: string; lang?: string | null };
    const value = String(code.value ?? "");
    if (form === null && indentable(value, code.lang)) {
      const exit = state.enter("codeIndented");
      const text = state.indentLines(value, (line, _, blank) => (blank ? "" : "    ") + line);
      exit();
      return text;
    }
    const char = form ? form[0]! : "`";
    if (char === "`" && String(code.lang ?? "").includes("`")) return base(node, parent, state, info);
    const saved = state.options.fence;
    state.options.fence = char as "`" | "~";
    let text: string;
    try {
      text = base(node, parent, state, info);
    } finally {
      state.options.fence = saved;
    }
    // The serialiser's fence is as long as the longest run of the character
    // anywhere in the code; the source's serves as long as no line closes it.
    const own = /^(`{3,}|~{3,})/.exec(text)?.[1];
    if (!own || !text.endsWith(own)) return text;
    const fence = fenceFor(value, char, form ? form.length : 3);
    return fence + text.slice(own.length, text.length - own.length) + fence;
  };
}
