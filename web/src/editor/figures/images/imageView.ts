// Images in the rich editor: remote and data sources shown as they are,
// local ones resolved against the note's workspace and checked by the
// native side before they load through the asset scheme.
import type { Node } from "@milkdown/kit/prose/model";
import { NodeSelection } from "@milkdown/kit/prose/state";
import type { EditorView, NodeView } from "@milkdown/kit/prose/view";
import { $view } from "@milkdown/kit/utils";
import { opener } from "../../../host/opener";
import { logWarn } from "../../../shared/log";
import { editorContextOf } from "../../activeEditorView";
import { referenceImageSchema } from "../../schema/references";
import { altInput, imageElement, imagePlaceholder, imageToolbar, toolbarButton } from "./imageFigure";
import { loadImage } from "./imageLoad";
import { classifyImageSource } from "./imageSources";

// A page that serves its images itself (the browser document page through
// the bridge) maps a note's local image reference to a URL here.
let pageImageSource: ((src: string) => string | null) | null = null;
export function setPageImageSource(source: ((src: string) => string | null) | null): void {
  pageImageSource = source;
}

class ImageView implements NodeView {
  dom: HTMLElement;
  private img: HTMLImageElement | null = null;
  private src: string | null = null;
  private loads = 0;
  // What "Open" opens: a web address, or a file inside the workspace.
  private openable: { url: string } | { path: string } | null = null;
  private toolbar: HTMLElement | null = null;

  constructor(
    private node: Node,
    private readonly view: EditorView,
    private readonly getPos: () => number | undefined,
  ) {
    this.dom = document.createElement("figure");
    this.dom.className = "lirn-image";
    this.dom.contentEditable = "false";
    // The note's context is known once the editor's plugin views exist.
    queueMicrotask(() => this.load());
  }

  private placeholder(text: string): void {
    const alt = String(this.node.attrs.alt ?? "");
    this.dom.classList.add("lirn-image--error");
    this.dom.replaceChildren(imagePlaceholder(text, alt), ...(this.toolbar ? [this.toolbar] : []));
    this.img = null;
  }

  private show(url: string): void {
    const alt = String(this.node.attrs.alt ?? "");
    const title = String(this.node.attrs.title ?? "");
    const img = imageElement({ src: this.src ?? "", url, alt, title, lazy: true }, (text) => this.placeholder(text));
    const parts: HTMLElement[] = [img];
    if (alt) {
      const caption = document.createElement("figcaption");
      caption.className = "lirn-image__caption";
      caption.textContent = alt;
      parts.push(caption);
    }
    this.dom.classList.remove("lirn-image--error");
    this.dom.replaceChildren(...parts, ...(this.toolbar ? [this.toolbar] : []));
    this.img = img;
  }

  private load(): void {
    const src = String(this.node.attrs.src ?? "");
    this.src = src;
    const id = ++this.loads;
    this.openable = classifyImageSource(src) === "remote" ? { url: src } : null;
    void loadImage(src, editorContextOf(this.view), pageImageSource ?? undefined).then((load) => {
      if (id !== this.loads) return;
      if ("placeholder" in load) return this.placeholder(load.placeholder);
      if (load.path) this.openable = { path: load.path };
      this.show(load.url);
    });
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type) return false;
    const old = this.node;
    this.node = node;
    if (node.attrs.src !== old.attrs.src) this.load();
    else if (node.attrs.alt !== old.attrs.alt || node.attrs.title !== old.attrs.title) {
      if (this.img) this.show(this.img.src);
      else this.load();
    }
    return true;
  }

  selectNode(): void {
    this.dom.classList.add("lirn-image--selected", "ProseMirror-selectednode");
    this.showToolbar();
  }

  deselectNode(): void {
    this.dom.classList.remove("lirn-image--selected", "ProseMirror-selectednode");
    this.toolbar?.remove();
    this.toolbar = null;
  }

  private reselect(): void {
    const pos = this.getPos();
    if (pos !== undefined && this.view.state.doc.nodeAt(pos)?.type === this.node.type) {
      this.view.dispatch(this.view.state.tr.setSelection(NodeSelection.create(this.view.state.doc, pos)));
    }
    this.view.focus();
  }

  private showToolbar(): void {
    this.toolbar?.remove();
    const bar = imageToolbar();
    const alt = toolbarButton("Alt", "Edit alt text");
    alt.addEventListener("click", () => this.editAlt(bar));
    bar.append(alt);
    if (this.openable) {
      const target = this.openable;
      const open = toolbarButton("Open", "Open source");
      open.addEventListener("click", () => {
        const done = "url" in target ? opener.openUrl(target.url) : opener.openPath(target.path);
        done.catch((error: unknown) => logWarn("image open failed", error));
      });
      bar.append(open);
    }
    this.dom.append(bar);
    this.toolbar = bar;
  }

  private editAlt(bar: HTMLElement): void {
    const input = altInput(String(this.node.attrs.alt ?? ""));
    const done = toolbarButton("Done", "Save alt text");
    const save = () => {
      const next = input.value.trim();
      const pos = this.getPos();
      if (next !== String(this.node.attrs.alt ?? "") && pos !== undefined) {
        this.view.dispatch(this.view.state.tr.setNodeMarkup(pos, undefined, { ...this.node.attrs, alt: next }));
      }
      this.reselect();
    };
    input.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Enter") {
        e.preventDefault();
        save();
      } else if (e.key === "Escape") {
        e.preventDefault();
        this.reselect();
      }
    });
    done.addEventListener("click", save);
    bar.replaceChildren(input, done);
    input.focus();
  }

  stopEvent(event: Event): boolean {
    return !!this.toolbar && this.toolbar.contains(event.target as globalThis.Node);
  }

  ignoreMutation(): boolean {
    return true;
  }
}

export const imageView = $view(
  referenceImageSchema.node,
  () => (node, view, getPos) => new ImageView(node, view, getPos),
);
