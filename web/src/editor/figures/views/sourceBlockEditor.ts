// The editor of a figure block's source: a live preview above a dock with
// the label, a status line, "Done" and an auto-growing text area.
import { figureErrorText } from "./errorText";

export type CommitSide = "before" | "after";

export interface SourceBlockEditorOptions {
  label: string;
  value: string;
  debounceMs: number;
  // Draws the preview; throws on a rendering error.
  preview: (value: string, into: HTMLElement) => void;
  // The last good preview, when the view already shows this source.
  initialPreview?: Node | null;
  onCommit: (value: string, side: CommitSide) => void;
}

export class SourceBlockEditor {
  readonly dom: HTMLElement;
  readonly textarea: HTMLTextAreaElement;
  private readonly figure: HTMLElement;
  private readonly dock: HTMLElement;
  private readonly status: HTMLElement;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private renderId = 0;
  private done = false;
  private readonly onDocPointer = (e: PointerEvent) => {
    const target = e.target as Node | null;
    if (target && this.dock.contains(target)) return;
    // A press on a scroll bar of the page is no press on content.
    if (target instanceof HTMLElement && target.scrollHeight > target.clientHeight && e.offsetX > target.clientWidth)
      return;
    this.commit("after");
  };

  constructor(private readonly options: SourceBlockEditorOptions) {
    this.dom = el("div", "source-block-editor");
    this.figure = el("div", "source-block-editor__figure");
    this.dock = el("div", "source-block-editor__dock");
    const head = el("div", "source-block-editor__head");
    const label = el("span", "source-block-editor__label");
    label.textContent = options.label;
    this.status = el("span", "source-block-editor__status");
    const doneButton = el("button", "source-block-editor__done") as HTMLButtonElement;
    doneButton.type = "button";
    doneButton.textContent = "Done";
    doneButton.setAttribute("aria-label", "Finish editing");
    doneButton.addEventListener("click", () => this.commit("after"));
    head.append(label, this.status, doneButton);
    this.textarea = document.createElement("textarea");
    this.textarea.className = "source-block-editor__input";
    this.textarea.spellcheck = false;
    this.textarea.value = options.value;
    this.textarea.rows = 1;
    this.dock.append(head, this.textarea);
    this.dom.append(this.figure, this.dock);

    this.textarea.addEventListener("input", () => {
      this.grow();
      this.schedule();
    });
    this.textarea.addEventListener("keydown", (e) => this.onKey(e));
    this.dom.addEventListener("focusout", (e) => {
      const next = (e as FocusEvent).relatedTarget as Node | null;
      if (next && this.dom.contains(next)) return;
      // Focus moving to nothing (a click elsewhere) is handled by the press.
      if (next) this.commit("after");
    });
    if (options.initialPreview) this.figure.append(options.initialPreview);
    else this.render();
  }

  mount(): void {
    document.addEventListener("pointerdown", this.onDocPointer, true);
    this.grow();
    this.textarea.focus();
    const end = this.textarea.value.length;
    this.textarea.setSelectionRange(end, end);
  }

  destroy(): void {
    this.done = true;
    if (this.timer) clearTimeout(this.timer);
    document.removeEventListener("pointerdown", this.onDocPointer, true);
  }

  // The preview as last drawn, for the view to keep.
  lastPreview(): HTMLElement {
    return this.figure;
  }

  commit(side: CommitSide): void {
    if (this.done) return;
    this.destroy();
    this.options.onCommit(this.textarea.value, side);
  }

  private grow(): void {
    this.textarea.style.height = "auto";
    if (this.textarea.scrollHeight) this.textarea.style.height = `${this.textarea.scrollHeight}px`;
  }

  private schedule(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.render();
    }, this.options.debounceMs);
  }

  private render(): void {
    const id = ++this.renderId;
    const value = this.textarea.value;
    if (!value.trim()) {
      this.figure.replaceChildren();
      this.figure.dataset.empty = "true";
      this.setError(null);
      return;
    }
    delete this.figure.dataset.empty;
    const next = document.createElement("div");
    try {
      this.options.preview(value, next);
    } catch (error) {
      if (id === this.renderId) this.setError(error instanceof Error ? error.message : String(error));
      return;
    }
    if (id !== this.renderId) return;
    this.figure.replaceChildren(...Array.from(next.childNodes));
    this.setError(null);
  }

  private setError(message: string | null): void {
    if (message === null) {
      this.status.textContent = "";
      delete this.status.dataset.error;
      delete this.status.dataset.full;
      delete this.status.dataset.truncated;
      return;
    }
    const text = figureErrorText(message);
    this.status.textContent = text;
    this.status.dataset.error = "true";
    this.status.dataset.full = message;
    if (this.status.scrollWidth > this.status.clientWidth) this.status.dataset.truncated = "true";
    else delete this.status.dataset.truncated;
  }

  private onKey(e: KeyboardEvent): void {
    const ta = this.textarea;
    const plain = !e.shiftKey && !e.altKey && !e.ctrlKey && !e.metaKey;
    const empty = ta.selectionStart === ta.selectionEnd;
    const at = ta.selectionStart;
    const value = ta.value;
    if (e.key === "Escape" || (e.key === "Enter" && (e.ctrlKey || e.metaKey))) {
      e.preventDefault();
      this.commit("after");
      return;
    }
    if (!plain || !empty) return;
    const lastLine = value.indexOf("\n", at) < 0;
    const firstLine = value.lastIndexOf("\n", at - 1) < 0;
    const wraps = ta.scrollHeight > ta.clientHeight + 1;
    if (
      (e.key === "ArrowRight" && at === value.length) ||
      (e.key === "ArrowDown" && (at === value.length || (lastLine && !wraps)))
    ) {
      e.preventDefault();
      this.commit("after");
    } else if ((e.key === "ArrowLeft" && at === 0) || (e.key === "ArrowUp" && (at === 0 || (firstLine && !wraps)))) {
      e.preventDefault();
      this.commit("before");
    }
  }
}

function el(tag: string, className: string): HTMLElement {
  const e = document.createElement(tag);
  e.className = className;
  return e;
}
