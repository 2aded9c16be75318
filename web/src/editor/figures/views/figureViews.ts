// Node views of the figure blocks (math, diagram, SVG) and of inline math.
// The figure is not editable text: a click, or Enter while it is selected,
// opens its source editor; leaving the editor commits.
import "katex/dist/katex.min.css";
import "../figures.css";
import type { Node } from "@milkdown/kit/prose/model";
import { NodeSelection, TextSelection, Selection } from "@milkdown/kit/prose/state";
import type { EditorView, NodeView } from "@milkdown/kit/prose/view";
import { $view } from "@milkdown/kit/utils";
import { loadDiagramFonts } from "../diagram/diagram";
import { mathBlockSchema, mathInlineSchema, mermaidBlockSchema, svgBlockSchema } from "../figureSchema";
import { renderDiagramInto, renderMath, renderSvgInto } from "./renderFigures";
import { SourceBlockEditor, type CommitSide } from "./sourceBlockEditor";
import { figureErrorText } from "./errorText";
import { openMathEditorFor } from "./openMathEditorFor";

type Kind = "math" | "mermaid" | "svg";

const FIGURE_EDIT_EVENTS: Record<string, string> = {
  math_block: "lirn-math-edit",
  mermaid_block: "lirn-mermaid-edit",
  svg_block: "lirn-svg-edit",
};

const KIND: Record<string, Kind> = { math_block: "math", mermaid_block: "mermaid", svg_block: "svg" };
const LABEL: Record<Kind, string> = { math: "Math", mermaid: "Mermaid", svg: "SVG" };
const EMPTY: Record<Kind, string> = {
  math: "Math block — click to edit",
  mermaid: "Mermaid diagram — click to edit",
  svg: "SVG block — click to edit",
};

const RESIZE_STEP = 24;
const RESIZE_DELAY = 150;

class FigureBlockView implements NodeView {
  dom: HTMLElement;
  private readonly figure: HTMLElement;
  private readonly kind: Kind;
  private editor: SourceBlockEditor | null = null;
  private drawnValue: string | null = null;
  private natural = 0;
  private drawnWidth = 0;
  private resizeTimer: ReturnType<typeof setTimeout> | null = null;
  private observer: ResizeObserver | null = null;
  private copyTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private node: Node,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
  ) {
    this.kind = KIND[node.type.name]!;
    this.dom = document.createElement("div");
    this.dom.contentEditable = "false";
    this.dom.className =
      this.kind === "math" ? "lirn-math lirn-math--block" : this.kind === "mermaid" ? "lirn-mermaid" : "lirn-svg";
    this.dom.setAttribute(`data-${this.kind === "math" ? "math" : this.kind}-block`, "true");
    if (this.kind === "svg") this.dom.setAttribute("role", "group");
    this.figure = document.createElement("div");
    this.figure.className = "lirn-figure__body";
    this.dom.append(this.figure);
    if (this.kind === "svg") this.dom.append(this.svgChrome());
    this.dom.addEventListener("mousedown", (e) => {
      if (this.editor || e.button !== 0) return;
      e.preventDefault();
      this.openEditor();
    });
    this.dom.addEventListener(FIGURE_EDIT_EVENTS[node.type.name]!, () => this.openEditor());
    this.draw();
    if (this.kind === "mermaid" && typeof ResizeObserver !== "undefined") {
      this.observer = new ResizeObserver(() => this.onResize());
      this.observer.observe(this.dom);
    }
  }

  private svgChrome(): HTMLElement {
    const bar = document.createElement("div");
    bar.className = "lirn-svg__bar";
    const label = document.createElement("span");
    label.className = "lirn-svg__label";
    label.textContent = "svg";
    const copy = document.createElement("button");
    copy.type = "button";
    copy.className = "lirn-svg__copy";
    copy.setAttribute("aria-label", "Copy SVG source");
    copy.title = "Copy source";
    copy.textContent = "Copy";
    copy.addEventListener("mousedown", (e) => e.stopPropagation());
    copy.addEventListener("click", (e) => {
      e.stopPropagation();
      void navigator.clipboard?.writeText(String(this.node.attrs.value)).then(
        () => {
          copy.textContent = "Copied";
          if (this.copyTimer) clearTimeout(this.copyTimer);
          this.copyTimer = setTimeout(() => (copy.textContent = "Copy"), 1400);
        },
        (error: unknown) => console.warn("[lirn] copy failed", error),
      );
    });
    bar.append(label, copy);
    return bar;
  }

  private width(): number {
    return this.dom.getBoundingClientRect().width || this.dom.clientWidth || 0;
  }

  private draw(): void {
    const value = String(this.node.attrs.value);
    this.drawnValue = value;
    this.dom.classList.remove("lirn-math--error", "lirn-mermaid--error");
    if (!value.trim()) {
      const empty = document.createElement("span");
      empty.className = "lirn-figure__placeholder";
      empty.textContent = EMPTY[this.kind];
      this.figure.replaceChildren(empty);
      if (this.kind === "svg") this.dom.setAttribute("aria-label", "Empty SVG block");
      return;
    }
    if (this.kind === "math") {
      try {
        renderMath(value, this.figure, true);
      } catch {
        this.figure.textContent = value;
        this.dom.classList.add("lirn-math--error");
      }
    } else if (this.kind === "svg") {
      this.dom.setAttribute("aria-label", renderSvgInto(value, this.figure).label);
    } else {
      this.drawDiagram(value);
    }
  }

  private drawDiagram(value: string): void {
    const loading = document.createElement("pre");
    loading.className = "lirn-mermaid__loading";
    loading.textContent = value;
    this.figure.replaceChildren(loading);
    void loadDiagramFonts().then(() => {
      if (this.drawnValue !== value || this.editor) return;
      try {
        this.drawnWidth = this.width();
        this.natural = renderDiagramInto(value, this.figure, this.drawnWidth).natural;
      } catch (error) {
        this.dom.classList.add("lirn-mermaid--error");
        const source = document.createElement("pre");
        source.className = "lirn-mermaid__error-source";
        source.textContent = value;
        const message = document.createElement("div");
        message.className = "lirn-mermaid__error-message";
        message.textContent = figureErrorText(error instanceof Error ? error.message : String(error));
        this.figure.replaceChildren(source, message);
      }
    });
  }

  private onResize(): void {
    const width = this.width();
    if (Math.abs(width - this.drawnWidth) < RESIZE_STEP) return;
    if (!(this.natural > this.drawnWidth || this.natural > width)) {
      this.drawnWidth = width;
      return;
    }
    if (this.resizeTimer) clearTimeout(this.resizeTimer);
    this.resizeTimer = setTimeout(() => {
      this.resizeTimer = null;
      if (this.editor) return;
      const value = String(this.node.attrs.value);
      try {
        this.drawnWidth = this.width();
        this.natural = renderDiagramInto(value, this.figure, this.drawnWidth).natural;
      } catch {
        // The old figure stays.
      }
    }, RESIZE_DELAY);
  }

  private preview = (value: string, into: HTMLElement) => {
    if (this.kind === "math") renderMath(value, into, true, true);
    else if (this.kind === "svg") {
      const drawn = renderSvgInto(value, into);
      if (drawn.error) throw new Error(drawn.error);
    } else renderDiagramInto(value, into, this.width());
  };

  openEditor(): void {
    if (this.editor || !this.view.editable) return;
    const editor = new SourceBlockEditor({
      label: LABEL[this.kind],
      value: String(this.node.attrs.value),
      debounceMs: this.kind === "math" ? 120 : 300,
      preview: this.preview,
      onCommit: (value, side) => this.commit(value, side, editor),
    });
    this.editor = editor;
    this.dom.classList.add("is-editing");
    this.figure.hidden = true;
    this.dom.insertBefore(editor.dom, this.figure);
    editor.mount();
  }

  private commit(value: string, side: CommitSide, editor: SourceBlockEditor): void {
    const kept = editor.lastPreview();
    editor.dom.remove();
    this.editor = null;
    this.dom.classList.remove("is-editing");
    this.figure.hidden = false;
    const pos = this.getPos();
    if (pos === undefined) return;
    const { state } = this.view;
    const node = state.doc.nodeAt(pos);
    if (!node || node.type !== this.node.type) return;
    const tr = state.tr;
    if (!value.trim()) {
      tr.delete(pos, pos + node.nodeSize);
      const $pos = tr.doc.resolve(Math.min(pos, tr.doc.content.size));
      tr.setSelection(Selection.near($pos, side === "before" ? -1 : 1));
    } else {
      if (value !== node.attrs.value) {
        // An unchanged rendering is handed back instead of drawn again.
        if (kept.childNodes.length && !kept.dataset.empty) {
          this.figure.replaceChildren(...Array.from(kept.childNodes));
          this.drawnValue = value;
        }
        tr.setNodeMarkup(pos, undefined, { ...node.attrs, value });
      }
      const end = pos + node.nodeSize;
      if (side === "after") {
        if (end >= tr.doc.content.size) {
          const paragraph = state.schema.nodes.paragraph!.create();
          tr.insert(end, paragraph);
          tr.setSelection(TextSelection.create(tr.doc, end + 1));
        } else tr.setSelection(Selection.near(tr.doc.resolve(end), 1));
      } else {
        tr.setSelection(Selection.near(tr.doc.resolve(pos), -1));
      }
    }
    this.view.dispatch(tr.scrollIntoView());
    this.view.focus();
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    if (String(node.attrs.value) !== this.drawnValue && !this.editor) this.draw();
    return true;
  }

  selectNode(): void {
    this.dom.classList.add("ProseMirror-selectednode");
  }

  deselectNode(): void {
    this.dom.classList.remove("ProseMirror-selectednode");
  }

  stopEvent(event: Event): boolean {
    const target = event.target as globalThis.Node | null;
    return !!this.editor && !!target && this.editor.dom.contains(target);
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    this.editor?.destroy();
    this.observer?.disconnect();
    if (this.resizeTimer) clearTimeout(this.resizeTimer);
    if (this.copyTimer) clearTimeout(this.copyTimer);
  }
}

class MathInlineView implements NodeView {
  dom: HTMLElement;
  private value: string | null = null;

  constructor(
    private node: Node,
    view: EditorView,
    getPos: () => number | undefined,
  ) {
    this.dom = document.createElement("span");
    this.dom.className = "lirn-math";
    this.dom.setAttribute("data-math-inline", "true");
    this.dom.contentEditable = "false";
    // A plain press opens the formula pop-up; modified presses stay the editor's.
    this.dom.addEventListener("mousedown", (e) => {
      if (e.button !== 0 || e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return;
      e.preventDefault();
      openMathEditorFor(view, getPos, this.dom);
    });
    this.dom.addEventListener("scroll", () => this.fade(), { passive: true });
    this.draw();
  }

  private draw(): void {
    const value = String(this.node.attrs.value);
    this.value = value;
    this.dom.classList.remove("lirn-math--error");
    if (!value) {
      this.dom.textContent = "math";
      return;
    }
    try {
      renderMath(value, this.dom, false);
    } catch {
      this.dom.textContent = value;
      this.dom.classList.add("lirn-math--error");
    }
    queueMicrotask(() => this.fade());
  }

  // Overflowing formulas fade at the side that has more to show.
  private fade(): void {
    const { scrollLeft, scrollWidth, clientWidth } = this.dom;
    if (scrollWidth <= clientWidth + 1) {
      delete this.dom.dataset.fade;
      return;
    }
    const start = scrollLeft > 1;
    const end = scrollLeft + clientWidth < scrollWidth - 1;
    this.dom.dataset.fade = start && end ? "both" : start ? "start" : "end";
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    this.node = node;
    if (String(node.attrs.value) !== this.value) this.draw();
    return true;
  }

  selectNode(): void {
    this.dom.classList.add("ProseMirror-selectednode");
  }

  deselectNode(): void {
    this.dom.classList.remove("ProseMirror-selectednode");
  }

  ignoreMutation(): boolean {
    return true;
  }
}

const block = (node: Node, view: EditorView, getPos: () => number | undefined) =>
  new FigureBlockView(node, view, getPos);

export const figureViews = [
  $view(mathBlockSchema.node, () => block),
  $view(mermaidBlockSchema.node, () => block),
  $view(svgBlockSchema.node, () => block),
  $view(mathInlineSchema.node, () => (node, view, getPos) => new MathInlineView(node, view, getPos)),
];

// Opens the editor of the figure block the selection holds.
export function editSelectedFigure(view: EditorView): boolean {
  const sel = view.state.selection;
  if (!(sel instanceof NodeSelection)) return false;
  const event = FIGURE_EDIT_EVENTS[sel.node.type.name];
  if (!event) return false;
  const dom = view.nodeDOM(sel.from);
  if (!(dom instanceof HTMLElement)) return false;
  dom.dispatchEvent(new CustomEvent(event));
  return true;
}
