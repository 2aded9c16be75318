import { editorViewCtx, type Editor } from "@milkdown/kit/core";
import type { Node as PMNode, Schema } from "@milkdown/kit/prose/model";
import { TextSelection } from "@milkdown/kit/prose/state";
import { createRichEditor } from "../richEditorSetup";
import { serializeWhole } from "../markdown/serialize";
import type { MarkdownStyle } from "../markdown/style";

export type PastedContent = { text?: string; html?: string } | { code: string; language: string };

export type PasteContainer =
  { kind: "quote" } | { kind: "bullet" } | { kind: "ordered"; number: number } | { kind: "task"; checked: boolean };

export interface PasteContext {
  headingLevel?: number;
  // Outermost first.
  containers: PasteContainer[];
  textBefore: boolean;
  textAfter: boolean;
}

// One off-screen editor per Markdown style, kept for reuse.
const editors = new Map<string, Promise<Editor>>();

function offscreenEditor(style: MarkdownStyle): Promise<Editor> {
  const key = JSON.stringify(style);
  let made = editors.get(key);
  if (!made) {
    made = createRichEditor({ root: document.createElement("div"), body: "", style });
    editors.set(key, made);
    made.catch(() => editors.delete(key));
  }
  return made;
}

// Marker characters the pasted content does not hold (private use, normally
// U+E000 to U+E002), so a paste that contains them cannot shift the cuts.
export function pickMarkers(content: string): [string, string, string] {
  const out: string[] = [];
  for (let cp = 0xe000; out.length < 3 && cp <= 0xf8ff; cp++) {
    const ch = String.fromCharCode(cp);
    if (!content.includes(ch)) out.push(ch);
  }
  return out as [string, string, string];
}

function scaffold(schema: Schema, ctx: PasteContext, text: string): PMNode | null {
  const { paragraph, heading, blockquote, list_item, bullet_list, ordered_list } = schema.nodes;
  if (!paragraph || !blockquote || !list_item || !bullet_list || !ordered_list) return null;
  const inline = text ? schema.text(text) : null;
  let node: PMNode =
    ctx.headingLevel && heading ? heading.create({ level: ctx.headingLevel }, inline) : paragraph.create(null, inline);
  for (const c of [...ctx.containers].reverse()) {
    if (c.kind === "quote") node = blockquote.create(null, node);
    else if (c.kind === "ordered") {
      const item = list_item.create({ label: `${c.number}.`, listType: "ordered" }, node);
      node = ordered_list.create({ order: c.number }, item);
    } else {
      const attrs =
        c.kind === "task" ? { label: "•", listType: "bullet", checked: c.checked } : { label: "•", listType: "bullet" };
      node = bullet_list.create(null, list_item.create(attrs, node));
    }
  }
  return schema.topNodeType.create(null, node);
}

function findText(doc: PMNode, marker: string): number {
  let found = -1;
  doc.descendants((n, pos) => {
    if (found >= 0) return false;
    if (n.isText) {
      const i = n.text!.indexOf(marker);
      if (i >= 0) found = pos + i;
    }
    return true;
  });
  return found;
}

// The paste as the editor's paste handlers read it.
function pasteEvent(c: { text?: string; html?: string }): ClipboardEvent {
  const data: Record<string, string> = { "text/plain": c.text ?? "", "text/html": c.html ?? "" };
  const e = new Event("paste", { cancelable: true });
  Object.defineProperty(e, "clipboardData", {
    value: { getData: (t: string) => data[t] ?? "", types: Object.keys(data), files: [] },
  });
  return e as ClipboardEvent;
}

const contentText = (c: PastedContent) => ("code" in c ? c.code + c.language : (c.text ?? "") + (c.html ?? ""));

// The Markdown that pasting `content` at the caret should insert, written
// for the caret's context (quotes, list items, heading) without repeating
// the markers that already stand before the caret.
export async function pastedMarkdown(
  content: PastedContent,
  style: MarkdownStyle,
  ctx: PasteContext,
): Promise<string | null> {
  const editor = await offscreenEditor(style);
  const view = editor.ctx.get(editorViewCtx);
  const [before, after, empty] = pickMarkers(contentText(content));
  const schema = view.state.schema;
  const text = (ctx.textBefore ? before : "") + (ctx.textAfter ? after : "");
  const doc = scaffold(schema, ctx, text || empty);
  if (!doc) return null;
  const start = view.state.tr.replaceWith(0, view.state.doc.content.size, doc.content);
  const beforePos = findText(start.doc, ctx.textBefore ? before : text ? after : empty);
  if (beforePos < 0) return null;
  const caret = ctx.textBefore ? beforePos + 1 : beforePos;
  if (!text) start.delete(beforePos, beforePos + 1);
  start.setSelection(TextSelection.create(start.doc, text ? caret : beforePos));
  view.dispatch(start);
  const initial = view.state.doc;

  if ("code" in content) {
    const code = schema.nodes.code_block;
    if (!code) return null;
    const node = code.create(
      { language: content.language },
      content.code ? schema.text(content.code.replace(/\r\n?/g, "\n")) : null,
    );
    view.dispatch(view.state.tr.replaceSelectionWith(node));
  } else if (content.html) {
    view.pasteHTML(content.html, pasteEvent(content));
  } else if (content.text) {
    view.pasteText(content.text, pasteEvent(content));
  } else {
    return null;
  }
  if (view.state.doc.eq(initial)) return null;

  const written = serializeWhole(editor.ctx, view.state.doc).replace(/\n+$/, "");
  let out: string;
  if (ctx.textBefore) {
    const a = written.indexOf(before);
    if (a < 0) return null;
    out = written.slice(a + 1);
  } else {
    // The prefix an empty scaffold writes before its text ("> - ", "## ").
    const emptyDoc = scaffold(schema, ctx, empty)!;
    const emptyWritten = serializeWhole(editor.ctx, emptyDoc);
    const prefix = emptyWritten.slice(0, Math.max(0, emptyWritten.indexOf(empty)));
    out = prefix && written.startsWith(prefix) ? written.slice(prefix.length) : written;
  }
  if (ctx.textAfter) {
    const b = out.indexOf(after);
    if (b >= 0) out = out.slice(0, b);
  }
  return out === "" ? null : out;
}
