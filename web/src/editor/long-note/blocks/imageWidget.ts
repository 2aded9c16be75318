// An image's syntax drawn as its figure. A press on the figure selects the
// whole syntax; while it is selected the figure offers its alt text for
// editing, written back between the brackets.
import { EditorSelection, type Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, WidgetType, type ViewUpdate } from "@codemirror/view";
import {
  altInput,
  imageElement,
  imagePlaceholder,
  imageToolbar,
  toolbarButton,
} from "../../figures/images/imageFigure";
import { loadImage } from "../../figures/images/imageLoad";
import { noteContext } from "./noteContext";

export interface ImageSyntax {
  src: string;
  alt: string;
  title: string;
  // Length of the whole syntax, and where the alt text sits in it.
  length: number;
  altFrom: number;
  altTo: number;
}

// The alt text as shown: "\[" and "\]" unescaped. Written back trimmed and escaped.
export const shownAlt = (raw: string) => raw.replace(/\\([[\]])/g, "$1");
export const writtenAlt = (text: string) => text.trim().replace(/[[\]]/g, "\\$&");
export const shownTitle = (raw: string) => raw.trim().replace(/^(["'(])([\s\S]*)["')]$/, "$2");

export class ImageWidget extends WidgetType {
  constructor(readonly image: ImageSyntax) {
    super();
  }
  eq(o: ImageWidget) {
    const a = this.image;
    const b = o.image;
    return (
      a.src === b.src &&
      a.alt === b.alt &&
      a.title === b.title &&
      a.length === b.length &&
      a.altFrom === b.altFrom &&
      a.altTo === b.altTo
    );
  }
  toDOM(view: EditorView) {
    const figure = document.createElement("figure");
    figure.className = "lirn-image ln-image-figure";
    figure.contentEditable = "false";
    figure.dataset.lnImage = String(this.image.length);
    const { src, alt, title } = this.image;
    const placeholder = (text: string) => {
      figure.classList.add("lirn-image--error");
      figure.replaceChildren(imagePlaceholder(text, alt));
    };
    void loadImage(src, view.state.facet(noteContext)).then((load) => {
      if ("placeholder" in load) return placeholder(load.placeholder);
      figure.classList.remove("lirn-image--error");
      figure.replaceChildren(imageElement({ src, url: load.url, alt, title }, placeholder));
    });
    figure.addEventListener("mousedown", (e) => {
      if ((e.target as HTMLElement).closest(".lirn-image-toolbar")) return;
      e.preventDefault();
      const from = view.posAtDOM(figure);
      view.dispatch({ selection: EditorSelection.range(from, from + this.image.length), userEvent: "select.pointer" });
      view.focus();
    });
    return figure;
  }
  ignoreEvent() {
    return true;
  }
}

// Where the figure's syntax starts, when the selection is exactly it.
function selectedImage(view: EditorView, figure: HTMLElement): number | null {
  const length = Number(figure.dataset.lnImage);
  const sel = view.state.selection.main;
  if (!length || sel.to - sel.from !== length) return null;
  let from: number;
  try {
    from = view.posAtDOM(figure);
  } catch {
    return null;
  }
  return Math.abs(from - sel.from) <= 4000 && from === sel.from ? from : null;
}

function altRange(view: EditorView, from: number): { from: number; to: number } | null {
  const text = view.state.doc.sliceString(from, Math.min(view.state.doc.length, from + 4000));
  const m = /^!\[((?:[^\]\\]|\\.)*)\]/.exec(text);
  return m ? { from: from + 2, to: from + 2 + m[1]!.length } : null;
}

function showToolbar(view: EditorView, figure: HTMLElement) {
  if (figure.querySelector(".lirn-image-toolbar")) return;
  const bar = imageToolbar();
  const button = toolbarButton("Alt", "Edit alt text");
  button.addEventListener("click", () => {
    const from = selectedImage(view, figure);
    const range = from === null ? null : altRange(view, from);
    if (from === null || !range) return;
    const input = altInput(shownAlt(view.state.doc.sliceString(range.from, range.to)));
    const leave = (save: boolean) => {
      const start = view.posAtDOM(figure);
      const now = altRange(view, start);
      if (save && now) {
        const written = writtenAlt(input.value);
        const length = Number(figure.dataset.lnImage) + written.length - (now.to - now.from);
        view.dispatch({
          changes: { from: now.from, to: now.to, insert: written },
          selection: EditorSelection.range(start, start + length),
          userEvent: "input",
        });
      } else view.dispatch({ selection: EditorSelection.range(start, start + Number(figure.dataset.lnImage)) });
      view.focus();
    };
    input.addEventListener("keydown", (e) => {
      e.stopPropagation();
      if (e.key === "Enter" || e.key === "Escape") {
        e.preventDefault();
        leave(e.key === "Enter");
      }
    });
    input.addEventListener("blur", () => {
      if (input.isConnected) leave(true);
    });
    bar.replaceChildren(input);
    input.focus();
  });
  bar.append(button);
  figure.append(bar);
}

// Marks the figure whose syntax is selected, and gives it its controls.
const imageSelection = ViewPlugin.fromClass(
  class {
    constructor(readonly view: EditorView) {
      this.sync();
    }
    update(u: ViewUpdate) {
      if (u.selectionSet || u.docChanged || u.viewportChanged) queueMicrotask(() => this.sync());
    }
    sync() {
      const view = this.view;
      for (const figure of Array.from(view.contentDOM.querySelectorAll<HTMLElement>(".ln-image-figure"))) {
        const selected = selectedImage(view, figure) !== null;
        figure.classList.toggle("lirn-image--selected", selected);
        if (selected) showToolbar(view, figure);
        else if (!figure.contains(document.activeElement)) figure.querySelector(".lirn-image-toolbar")?.remove();
      }
    }
  },
);

export function imageExtensions(): Extension {
  return imageSelection;
}
