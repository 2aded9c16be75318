// Typing rules: typed Markdown characters stay literal unless they form a block trigger.
import {
  EditorSelection,
  StateEffect,
  StateField,
  type EditorState,
  type StateCommand,
  type TransactionSpec,
} from "@codemirror/state";
import { contentStart, headingShape, quotePrefix } from "../lineShape";
import { blockAt, isHeading } from "../syntax";
import { itemAt } from "../keys/lists";

/** The last automatic conversion, so Backspace right after it can restore the literal text. */
export interface Conversion {
  from: number;
  to: number;
  literal: string;
}

const setConversion = StateEffect.define<Conversion | null>();

export const lastConversion = StateField.define<Conversion | null>({
  create: () => null,
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setConversion)) return e.value;
    return tr.docChanged || tr.selection ? null : value;
  },
});

function spec(from: number, to: number, insert: string, caret: number, conversion?: Conversion): TransactionSpec {
  return {
    changes: { from, to, insert },
    selection: EditorSelection.cursor(caret),
    userEvent: "input.type",
    effects: conversion ? setConversion.of(conversion) : [],
  };
}

const TRIGGERS = new Set(["#", ">", "-", "+", "*"]);

/** The rule for one typed character at an empty caret, or null for plain insertion. */
export function typingRule(state: EditorState, from: number, to: number, text: string): TransactionSpec | null {
  if (from !== to || [...text].length !== 1) return null;
  const line = state.doc.lineAt(from);
  const ctx = blockAt(state, from);
  const leaf = ctx.leaf;
  const q = quotePrefix(line.text);
  const content = line.from + contentStart(line.text);
  if (from < content) return null;
  const blankLine = !leaf && /^[ \t]*$/.test(line.text.slice(q.length));
  const inPara =
    blankLine || leaf?.name === "Paragraph" || (leaf && isHeading(leaf.name) && leaf.name.startsWith("ATX"));
  if (!inPara) return null;
  const heading = leaf && isHeading(leaf.name);
  let firstLine = !leaf || state.doc.lineAt(leaf.from).number === line.number;
  if (blankLine && line.number > 1) {
    // A blank line right under a paragraph is where its next line is typed.
    const prev = state.doc.line(line.number - 1);
    if (blockAt(state, prev.to).leaf?.name === "Paragraph") firstLine = false;
  }
  const before = state.sliceDoc(content, from);
  const after = state.sliceDoc(from, line.to);
  const inItem = itemAt(state, from) !== null;

  // Leading spaces would turn into indentation: write no-break spaces.
  if (text === " " && /^[ \u00a0]*$/.test(before) && firstLine && !/^\\[#>\-+*]$/.test(before)) {
    return spec(from, to, "\u00a0", from + 1);
  }

  if (firstLine && text === " " && !inItem) {
    const converted = convertOnSpace(state, content, from, before, !!heading);
    if (converted) return converted;
  }

  if (
    firstLine &&
    heading &&
    ((before === "" && (text === "#" || text === ">")) || (/^(?:\\#)+$/.test(before) && text === "#"))
  )
    return spec(from, to, "\\" + text, from + 2);
  if (firstLine && !heading) {
    if ((before === "" && TRIGGERS.has(text)) || (/^(?:\\#)+$/.test(before) && text === "#"))
      return spec(from, to, "\\" + text, from + 2);
    if (
      /^\d{1,9}$/.test(before) &&
      (text === ")" || (text === "." && (inItem || after === "" || after.startsWith(" "))))
    )
      return spec(from, to, "\\" + text, from + 2);
    if (before === "**" && text === "*" && after === "") return spec(content, to, "\\*\\*\\*", content + 6);
    if (before === "\\*\\*\\*" && text !== " ") return spec(content, to, "***" + text, content + 4);
    if (/^\\[-+*]$/.test(before) && text !== " ") {
      // The trigger was not followed by a space: it is text after all.
      if (before === "\\-" && text === "-") return spec(content, to, "--", content + 2);
      return spec(content, to, before.slice(1) + text, content + 2);
    }
    if (before === "--" && text === "-") {
      const rest = after;
      if (rest === "")
        return spec(
          content,
          line.to,
          "---\n" + q.trimEnd() + "\n" + q,
          content + 3 + 1 + q.trimEnd().length + 1 + q.length,
        );
      return spec(
        content,
        content + 2,
        "---\n" + q.trimEnd() + "\n" + q,
        content + 3 + 1 + q.trimEnd().length + 1 + q.length,
      );
    }
    if (before === "``" && text === "`") return spec(from, to, "\\`", from + 2);
    if (before === "~~" && text === "~") return spec(from, to, "\\~", from + 2);
    const math = text === "$" && !inItem && q === "" && from === line.to ? /^\\\$\\\$(.*\S.*)\$$/.exec(before) : null;
    if (math) {
      const insert = "$$" + math[1] + "$$\n\n";
      return spec(content, from, insert, content + insert.length);
    }
    if (before === "$" && text === "$") return spec(content, to, "\\$\\$", content + 4);
    if (text === ":" && /^\[[^\]]+\]$/.test(before)) return spec(content, from, "\\" + before + ":", from + 2);
  }

  if (!firstLine && !heading && before === "" && (TRIGGERS.has(text) || text === "="))
    return spec(from, to, "\\" + text, from + 2);
  if (!firstLine && before === "\\*" && text !== " ") return spec(content, to, "*" + text, content + 2);

  if (text === "~" && (leaf?.name === "Paragraph" || heading)) {
    const m = /(^|[^~\\])~([^\s~](?:[^~]*[^\s~])?)$/.exec(state.sliceDoc(line.from, from));
    if (m) {
      const start = line.from + (m.index ?? 0) + (m[1] ?? "").length;
      const insert = "~~" + (m[2] ?? "") + "~~";
      return spec(start, from, insert, start + insert.length, {
        from: start,
        to: start + insert.length,
        literal: "\\~" + (m[2] ?? "") + "\\~",
      });
    }
  }
  return null;
}

function convertOnSpace(
  state: EditorState,
  content: number,
  from: number,
  before: string,
  heading: boolean,
): TransactionSpec | null {
  const line = state.doc.lineAt(from);
  const head = heading ? headingShape(line.text) : null;
  let m: RegExpExecArray | null;
  const conv = (insert: string) =>
    spec(content, from, insert, content + insert.length, {
      from: line.from + (head ? head.prefix.length : 0),
      to: content + insert.length,
      literal: state.sliceDoc(line.from + (head ? head.prefix.length : 0), from) + " ",
    });
  if ((m = /^((?:\\#)+)$/.exec(before))) {
    const count = m[1]!.length / 2;
    if (head) {
      const level = Math.min(6, head.level + count);
      const from2 = line.from + head.prefix.length;
      const insert = "#".repeat(level) + " ";
      return spec(from2, from, insert, from2 + insert.length);
    }
    return conv("#".repeat(Math.min(6, count)) + " ");
  }
  if (before === "\\>") {
    const start = head ? line.from + head.prefix.length : content;
    return spec(start, from, "> " + (head ? state.sliceDoc(start, content) : ""), from + (head ? 0 : 0), {
      from: start,
      to: start + 2,
      literal: "\\> ",
    });
  }
  if (heading) return null;
  if (/^\\[-+*]$/.test(before)) return conv("- ");
  if ((m = /^(\d{1,9})\\\.$/.exec(before))) return conv(`${m[1]}. `);
  if ((m = /^\[([ xX]?)\]$/.exec(before))) return conv(/[xX]/.test(m[1] ?? "") ? "- [x] " : "- [ ] ");
  if (/^(?:\\\*\\\*\\\*|\*\*\*|___)$/.test(before) && line.to === from) {
    const q = quotePrefix(line.text);
    const insert = "---\n" + q.trimEnd() + "\n" + q;
    return spec(content, from, insert, content + insert.length);
  }
  return fenceFromTrigger(state, content, from, before);
}

/** "``\`" and an optional language at a paragraph start become a fenced block; "math" a display-math block. */
function fenceFromTrigger(state: EditorState, content: number, from: number, before: string): TransactionSpec | null {
  const m = /^``\\`([a-z0-9+#-]*)$/.exec(before);
  if (!m) return null;
  const line = state.doc.lineAt(from);
  const q = quotePrefix(line.text);
  const lang = m[1] ?? "";
  const rest = state.sliceDoc(from, line.to);
  const [open, close] = lang === "math" ? ["$$", "$$"] : ["```" + lang, "```"];
  const insert = open + "\n" + q + rest + "\n" + q + close;
  return spec(content, line.to, insert, content + open.length + 1 + q.length);
}

/** Enter on a fence trigger line converts it, as a space would. */
export const fenceOnEnter: StateCommand = ({ state, dispatch }) => {
  const sel = state.selection.main;
  if (!sel.empty || state.selection.ranges.length !== 1) return false;
  const line = state.doc.lineAt(sel.head);
  const leaf = blockAt(state, sel.head).leaf;
  if (leaf?.name !== "Paragraph" || state.doc.lineAt(leaf.from).number !== line.number || itemAt(state, sel.head))
    return false;
  const content = line.from + contentStart(line.text);
  if (sel.head < content) return false;
  const converted = fenceFromTrigger(state, content, sel.head, state.sliceDoc(content, sel.head));
  if (!converted) return false;
  dispatch(state.update({ ...converted, userEvent: "input", scrollIntoView: true }));
  return true;
};

/** Backspace right after an automatic conversion restores the literal text. */
export const revertConversion: StateCommand = ({ state, dispatch }) => {
  const c = state.field(lastConversion, false);
  const sel = state.selection.main;
  if (!c || !sel.empty || sel.head !== c.to) return false;
  dispatch(
    state.update({
      changes: { from: c.from, to: c.to, insert: c.literal },
      selection: EditorSelection.cursor(c.from + c.literal.length),
      userEvent: "delete.backward",
    }),
  );
  return true;
};
