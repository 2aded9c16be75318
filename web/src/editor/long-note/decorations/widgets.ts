// Small widgets the live decorations draw in place of syntax.
import { WidgetType, type EditorView } from "@codemirror/view";
import katex from "katex";
import { openInlineMath } from "../blocks/inlineMath";

export class MarkerWidget extends WidgetType {
  constructor(
    readonly kind: "bullet" | "ordered" | "checked" | "unchecked",
    readonly depth: number,
    readonly label: string,
  ) {
    super();
  }
  eq(other: MarkerWidget) {
    return other.kind === this.kind && other.depth === this.depth && other.label === this.label;
  }
  toDOM(view: EditorView) {
    const outer = document.createElement("span");
    outer.className = "ln-marker";
    outer.contentEditable = "false";
    const label = document.createElement("span");
    label.className = `label ${this.kind}`;
    label.dataset.depth = String(this.depth);
    if (this.kind === "ordered") label.textContent = this.label;
    if (this.kind === "checked" || this.kind === "unchecked") {
      label.addEventListener("mousedown", (e) => {
        e.preventDefault();
        // The bracket content of the task marker after the list mark: " " ⇄ "x".
        const from = view.posAtDOM(outer);
        const line = view.state.doc.lineAt(from);
        const open = line.text.indexOf("[", from - line.from);
        if (open < 0) return;
        const at = line.from + open + 1;
        view.dispatch({
          changes: { from: at, to: at + 1, insert: this.kind === "checked" ? " " : "x" },
          userEvent: "input",
        });
      });
    }
    outer.appendChild(label);
    return outer;
  }
  ignoreEvent() {
    return false;
  }
}

export class MathWidget extends WidgetType {
  constructor(
    readonly tex: string,
    readonly length = 0,
  ) {
    super();
  }
  eq(other: MathWidget) {
    return other.tex === this.tex && other.length === this.length;
  }
  toDOM(view: EditorView) {
    const span = document.createElement("span");
    span.className = "lirn-math";
    span.innerHTML = katex.renderToString(this.tex, { displayMode: false, throwOnError: false, strict: false });
    // A click on the formula edits it in the formula pop-up.
    span.addEventListener("mousedown", (e) => {
      if (e.button !== 0 || !this.length) return;
      e.preventDefault();
      const from = view.posAtDOM(span);
      openInlineMath(view, from, from + this.length, span);
    });
    return span;
  }
  ignoreEvent(e: Event) {
    return e.type === "mousedown";
  }
}

export class TextWidget extends WidgetType {
  constructor(
    readonly text: string,
    readonly className: string,
  ) {
    super();
  }
  eq(other: TextWidget) {
    return other.text === this.text && other.className === this.className;
  }
  toDOM() {
    const span = document.createElement("span");
    if (this.className) span.className = this.className;
    span.textContent = this.text;
    return span;
  }
}

export class BreakWidget extends WidgetType {
  eq() {
    return true;
  }
  toDOM() {
    const br = document.createElement("br");
    br.className = "ln-br";
    return br;
  }
}

export class CodeHeadWidget extends WidgetType {
  constructor(readonly language: string) {
    super();
  }
  eq(other: CodeHeadWidget) {
    return other.language === this.language;
  }
  toDOM() {
    const head = document.createElement("div");
    head.className = "lirn-code-header";
    head.contentEditable = "false";
    const label = document.createElement("span");
    label.className = "lirn-code-header__language";
    label.textContent = this.language || "Plain text";
    head.appendChild(label);
    return head;
  }
}

let decoder: HTMLTextAreaElement | null = null;
// The character an entity stands for, or null when it is unknown.
export function decodeEntity(entity: string): string | null {
  decoder ??= document.createElement("textarea");
  decoder.innerHTML = entity;
  const value = decoder.value;
  return value === entity ? null : value;
}
