// Editing a math or diagram block in place: the source block editor opens
// over the block widget with the block's body, and on leaving the block is
// written back with its own opening line and the body's container prefix.
import {
  EditorSelection,
  Transaction,
  type ChangeSpec,
  type EditorState,
  type Extension,
  type Text,
} from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { SourceBlockEditor, type CommitSide } from "../../figures/views/sourceBlockEditor";
import { renderDiagramInto, renderMath, renderSvgInto } from "../../figures/views/renderFigures";
import { layoutAnnotation } from "../annotations";
import type { BlockKind } from "../decorations/blockRender";

type BlockCommitSide = CommitSide | "away";

const LABEL: Record<BlockKind, string> = { math: "Math", mermaid: "Mermaid", svg: "SVG" };

interface Session {
  editor: SourceBlockEditor;
  kind: BlockKind;
  body: string;
  from: number;
  to: number;
  source: string;
  changed: boolean;
  // Left for another block: the caret and focus go there instead.
  away: boolean;
  host: HTMLElement;
}

const sessions = new WeakMap<EditorView, Session>();

const isBlank = (text: string) => /^(?:[ \t]*>)*[ \t]*$/.test(text);

// The prefix body lines carry: the opening line's quote marks, and spaces for
// anything else before the opening run (list markers, indentation).
export function bodyPrefix(opening: string): string {
  const at = opening.search(/\${2}|`{3}|~{3}/);
  const head = at < 0 ? "" : opening.slice(0, at);
  return head.replace(/[^>\s]/g, " ").replace(/\t/g, " ");
}

const MATH_CLOSE = /^(?:[ \t]*>)*[ \t]*\${2,}[ \t]*$/;
const FENCE_CLOSE = /^(?:[ \t]*>)*[ \t]*(?:`{3,}|~{3,})[ \t]*$/;

// The block's new source for `value`, from its old source.
export function rewriteBlock(source: string, kind: BlockKind, value: string): string {
  const lines = source.split("\n");
  const opening = lines[0]!;
  const trimmed = opening.trim().replace(/^(?:>[ \t]*)*/, "");
  const displayParagraph =
    kind === "math" && lines.length === 1 && /^\$\$[\s\S]*\$\$$/.test(trimmed) && trimmed.length >= 4;
  const prefix = bodyPrefix(opening);
  if (displayParagraph) {
    const lead = opening.slice(0, opening.indexOf("$$"));
    if (!value.includes("\n")) return `${lead}$$${value}$$`;
    return [`${lead}$$`, ...value.split("\n").map((l) => prefix + l), `${prefix}$$`].join("\n");
  }
  const close = kind === "math" ? MATH_CLOSE : FENCE_CLOSE;
  const last = lines.length > 1 && close.test(lines[lines.length - 1]!) ? lines[lines.length - 1]! : null;
  const run = /\${2,}|`{3,}|~{3,}/.exec(opening)?.[0] ?? (kind === "math" ? "$$" : "```");
  return [opening, ...value.split("\n").map((l) => prefix + l), last ?? prefix + run].join("\n");
}

// What deleting the block at from..to removes: its lines, its line end, and
// a blank line that would otherwise double up.
export function deletionRange(state: EditorState, from: number, to: number): { from: number; to: number } {
  const doc = state.doc;
  let a = from;
  let b = to;
  if (b < doc.length) b += 1;
  else if (a > 0) a -= 1;
  if (a > 0 && b < doc.length && isBlank(doc.lineAt(a - 1).text) && isBlank(doc.lineAt(b).text))
    b = Math.min(doc.length, doc.lineAt(b).to + 1);
  return { from: a, to: b };
}

function preview(kind: BlockKind, host: HTMLElement) {
  return (value: string, into: HTMLElement) => {
    if (kind === "math") renderMath(value, into, true, true);
    else if (kind === "svg") {
      const drawn = renderSvgInto(value, into);
      if (drawn.error) throw new Error(drawn.error);
    } else renderDiagramInto(value, into, host.clientWidth);
  };
}

function figureOf(host: HTMLElement): HTMLElement | null {
  return host.querySelector<HTMLElement>(":scope > .lirn-math, :scope > .lirn-mermaid, :scope > .lirn-svg");
}

function attach(session: Session, host: HTMLElement) {
  const figure = figureOf(host);
  figure?.classList.add(`lirn-${session.kind}--editing`);
  if (figure) figure.hidden = true;
  host.classList.add("ln-block--editing");
  host.appendChild(session.editor.dom);
  session.host = host;
}

function detach(session: Session) {
  const figure = figureOf(session.host);
  figure?.classList.remove(`lirn-${session.kind}--editing`);
  if (figure) figure.hidden = false;
  session.host.classList.remove("ln-block--editing");
  session.editor.dom.remove();
}

// Opens the editor of the block widget drawn in `host`, over the block at from..to.
export function openBlockEditor(
  view: EditorView,
  host: HTMLElement,
  block: { from: number; to: number; kind: BlockKind; body: string },
): void {
  const open = sessions.get(view);
  if (open) {
    if (open.from === block.from) return;
    open.away = true;
    open.editor.commit("after");
  }
  const session: Session = {
    editor: null as unknown as SourceBlockEditor,
    kind: block.kind,
    body: block.body,
    from: block.from,
    to: block.to,
    source: view.state.sliceDoc(block.from, block.to),
    changed: false,
    away: false,
    host,
  };
  session.editor = new SourceBlockEditor({
    label: LABEL[block.kind],
    value: block.body,
    debounceMs: block.kind === "math" ? 120 : 300,
    preview: preview(block.kind, host),
    onCommit: (value, side) => queueMicrotask(() => commitBlock(view, session, value, session.away ? "away" : side)),
  });
  sessions.set(view, session);
  attach(session, host);
  session.editor.mount();
}

// A widget drawn again while its editor is open takes the editor over.
export function adoptBlockEditor(view: EditorView, host: HTMLElement, from: number): void {
  const s = sessions.get(view);
  if (!s || s.from !== from || s.host === host) return;
  const focused = document.activeElement === s.editor.textarea;
  const { selectionStart, selectionEnd } = s.editor.textarea;
  detach(s);
  attach(s, host);
  if (focused) {
    s.editor.textarea.focus();
    s.editor.textarea.setSelectionRange(selectionStart, selectionEnd);
  }
}

function commitBlock(view: EditorView, s: Session, value: string, side: BlockCommitSide) {
  if (sessions.get(view) === s) sessions.delete(view);
  detach(s);
  const state = view.state;
  // Changed underneath meanwhile: only drawn again.
  if (s.changed || state.sliceDoc(s.from, s.to) !== s.source) return;
  let changes: ChangeSpec | null = null;
  let after = s.to;
  let before = s.from;
  if (value === s.body) {
    // Unchanged: drawn again as it was.
  } else if (!value.trim()) {
    const r = deletionRange(state, s.from, s.to);
    changes = { from: r.from, to: r.to, insert: "" };
    before = after = r.from;
  } else {
    const next = rewriteBlock(s.source, s.kind, value);
    changes = { from: s.from, to: s.to, insert: next };
    after = s.from + next.length;
  }
  const set = changes ? state.changes(changes) : null;
  const doc = set ? set.apply(state.doc) : state.doc;
  const caret = side === "before" ? visibleBefore(doc, before) : visibleAfter(doc, after);
  view.dispatch({
    changes: set ?? undefined,
    selection: EditorSelection.cursor(caret),
    userEvent: changes ? "input" : "select",
    scrollIntoView: side !== "away",
  });
  if (
    side === "after" &&
    caret >= view.state.doc.length &&
    after >= view.state.doc.length &&
    (changes === null || value.trim())
  ) {
    const end = view.state.doc.length;
    view.dispatch({
      changes: { from: end, insert: "\n" },
      selection: EditorSelection.cursor(end + 1),
      annotations: [layoutAnnotation.of(true), Transaction.addToHistory.of(false)],
    });
  }
  if (side !== "away") view.focus();
}

// The caret on the text line after a block ending at `end` (blank lines
// between are collapsed), or `end` when none follows.
function visibleAfter(doc: Text, end: number): number {
  if (end >= doc.length) return end;
  for (let n = doc.lineAt(end).number + 1; n <= doc.lines; n++) {
    const line = doc.line(n);
    if (!isBlank(line.text)) return line.from;
  }
  return doc.length;
}

function visibleBefore(doc: Text, start: number): number {
  for (let n = doc.lineAt(start).number - 1; n >= 1; n--) {
    const line = doc.line(n);
    if (!isBlank(line.text)) return line.to;
  }
  return 0;
}

// Keeps the open editor's block range in step with edits around it.
const tracker = ViewPlugin.fromClass(
  class {
    constructor(readonly view: EditorView) {}
    update(u: ViewUpdate) {
      const s = sessions.get(u.view);
      if (!s || !u.docChanged) return;
      u.changes.iterChangedRanges((fromA, toA) => {
        if (fromA <= s.to && toA >= s.from) s.changed = true;
      });
      s.from = u.changes.mapPos(s.from, 1);
      s.to = u.changes.mapPos(s.to, -1);
    }
    destroy() {
      const s = sessions.get(this.view);
      if (s) {
        sessions.delete(this.view);
        s.editor.destroy();
      }
    }
  },
);

export function blockEditingExtension(): Extension {
  return tracker;
}
