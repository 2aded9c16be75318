// Images in the rich editor: remote and data sources shown as they are,
// local ones resolved against the note's workspace and checked by the
// native side before they load through the asset scheme.
import type { Node } from "@milkdown/kit/prose/model";
import type { EditorView, NodeView } from "@milkdown/kit/prose/view";
import { $view } from "@milkdown/kit/utils";
import { invoke, isDesktopHost } from "../../../host/native";
import { logWarn } from "../../../shared/log";
import { parentPath } from "../../../shared/paths";
import { editorContextOf } from "../../activeEditorView";
import { referenceImageSchema } from "../../schema/references";
import { assetUrl, classifyImageSource, resolveLocalImage } from "./imageSources";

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

  constructor(
    private node: Node,
    private readonly view: EditorView,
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
    this.dom.replaceChildren(span);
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
    this.dom.replaceChildren(...parts);
    this.img = img;
  }

  private load(): void {
    const src = String(this.node.attrs.src ?? "");
    this.src = src;
    const id = ++this.loads;
    const kind = classifyImageSource(src);
    if (kind === "unsupported") return this.placeholder(IMAGE_TEXTS.unsafe);
    if (kind === "remote" || kind === "data") return this.show(src);
    const context = editorContextOf(this.view);
    if (!context || !isDesktopHost()) return this.placeholder(IMAGE_TEXTS.noSession);
    const noteFolder = parentPath(context.filePath);
    const root = context.workspacePath || noteFolder;
    const path = resolveLocalImage(src, noteFolder, root);
    if (!path) return this.placeholder(IMAGE_TEXTS.outside);
    invoke<string | null>("resolve_local_image", { resourceRoot: root, targetPath: path }).then(
      (resolved) => {
        if (id !== this.loads) return;
        if (resolved) this.show(assetUrl(resolved));
        else this.placeholder(IMAGE_TEXTS.failed);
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
  }

  deselectNode(): void {
    this.dom.classList.remove("lirn-image--selected", "ProseMirror-selectednode");
  }

  ignoreMutation(): boolean {
    return true;
  }
}

export const imageView = $view(referenceImageSchema.node, () => (node, view) => new ImageView(node, view));
