// Images in the rich editor: remote and data sources shown as they are,
// local ones resolved against the note's workspace and checked by the
// native side before they load through the asset scheme.
import type { Node } from "@milkdown/kit/prose/model";
import { NodeSelection } from "@milkdown/kit/prose/state";
import type { EditorView, NodeView } from "@milkdown/kit/prose/view";
import { $view } from "@milkdown/kit/utils";
import { invoke, isDesktopHost } from "../../../host/native";
import { opener } from "../../../host/opener";
import { logWarn } from "../../../shared/log";
import { parentPath } from "../../../shared/paths";
import { editorContextOf } from "../../activeEditorView";
import { referenceImageSchema } from "../../schema/references";
import { allowDocumentImages } from "./imageAccess";
import { assetUrl, classifyImageSource, resolveLocalImage } from "./imageSources";

// A page that serves its images itself (the browser document page through
// the bridge) maps a note's local image reference to a URL here.
let pageImageSource: ((src: string) => string | null) | null = null;
export function setPageImageSource(source: ((src: string) => string | null) | null): void {
  pageImageSource = source;
}

export const IMAGE_TEXTS = {
  unsafe: "Image blocked — unsupported or unsafe source",
  outside: "Image unavailable outside its document folder",
  noSession: "Local image unavailable in this session",
  failed: "Image failed to load",
};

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
    const span = document.createElement("span");
    span.className = "lirn-image__placeholder";
    span.setAttribute("role", "img");
    span.setAttribute("aria-label", alt || "Image");
    span.textContent = alt ? `${text}: ${alt}` : text;
    this.dom.replaceChildren(span, ...(this.toolbar ? [this.toolbar] : []));
    this.img = null;
  }

  private show(url: string): void {
    const alt = String(this.node.attrs.alt ?? "");
    const img = document.createElement("img");
    img.alt = alt;
    if (this.node.attrs.title) img.title = String(this.node.attrs.title);
    img.referrerPolicy = "no-referrer";
    img.loading = "lazy";
    img.decoding = "async";
    img.draggable = false;
    img.addEventListener("error", () => {
      logWarn("image failed to load —", this.src);
      this.placeholder(IMAGE_TEXTS.failed);
    });
    img.src = url;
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
    const kind = classifyImageSource(src);
    this.openable = kind === "remote" ? { url: src } : null;
    if (kind === "unsupported") return this.placeholder(IMAGE_TEXTS.unsafe);
    if (kind === "remote" || kind === "data") return this.show(src);
    const served = pageImageSource?.(src);
    if (served) return this.show(served);
    const context = editorContextOf(this.view);
    if (!context || !isDesktopHost()) return this.placeholder(IMAGE_TEXTS.noSession);
    const noteFolder = parentPath(context.filePath);
    const root = context.workspacePath || noteFolder;
    const path = resolveLocalImage(src, noteFolder, root);
    if (!path) return this.placeholder(IMAGE_TEXTS.outside);
    allowDocumentImages(context.filePath, context.workspacePath || null)
      .then(() => invoke<string | null>("resolve_local_image", { resourceRoot: root, targetPath: path }))
      .then(
        (resolved) => {
          if (id !== this.loads) return;
          if (resolved) {
            this.openable = { path: resolved };
            this.show(assetUrl(resolved));
          } else this.placeholder(IMAGE_TEXTS.failed);
        },
        (error: unknown) => {
          logWarn("local image validation failed", error);
          if (id === this.loads) this.placeholder(IMAGE_TEXTS.failed);
        },
      );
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
    const bar = document.createElement("div");
    bar.className = "lirn-image-toolbar";
    bar.setAttribute("role", "toolbar");
    bar.setAttribute("aria-label", "Image controls");
    const alt = document.createElement("button");
    alt.type = "button";
    alt.textContent = "Alt";
    alt.setAttribute("aria-label", "Edit alt text");
    alt.addEventListener("click", () => this.editAlt(bar));
    bar.append(alt);
    if (this.openable) {
      const target = this.openable;
      const open = document.createElement("button");
      open.type = "button";
      open.textContent = "Open";
      open.setAttribute("aria-label", "Open source");
      open.addEventListener("click", () => {
        const done = "url" in target ? opener.openUrl(target.url) : opener.openPath(target.path);
        done.catch((error: unknown) => logWarn("image open failed", error));
      });
      bar.append(open);
    }
    for (const b of Array.from(bar.querySelectorAll("button")))
      b.addEventListener("mousedown", (e) => e.preventDefault());
    this.dom.append(bar);
    this.toolbar = bar;
  }

  private editAlt(bar: HTMLElement): void {
    const input = document.createElement("input");
    input.className = "lirn-image-toolbar__alt";
    input.placeholder = "Describe this image";
    input.value = String(this.node.attrs.alt ?? "");
    const done = document.createElement("button");
    done.type = "button";
    done.textContent = "Done";
    done.setAttribute("aria-label", "Save alt text");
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
