// The pieces of an image's figure, drawn the same in either editor.
import { logWarn } from "../../../shared/log";
import { IMAGE_TEXTS } from "./imageLoad";

// What stands in the figure when the image cannot show: the reason and the alt text.
export function imagePlaceholder(text: string, alt: string): HTMLSpanElement {
  const span = document.createElement("span");
  span.className = "lirn-image__placeholder";
  span.setAttribute("role", "img");
  span.setAttribute("aria-label", alt || "Image");
  span.textContent = alt ? `${text}: ${alt}` : text;
  return span;
}

// The image itself; a failed load hands the placeholder's text to `failed`.
export function imageElement(
  image: { src: string; url: string; alt: string; title: string; lazy?: boolean },
  failed: (text: string) => void,
): HTMLImageElement {
  const img = document.createElement("img");
  img.alt = image.alt;
  if (image.title) img.title = image.title;
  img.referrerPolicy = "no-referrer";
  if (image.lazy) img.loading = "lazy";
  img.decoding = "async";
  img.draggable = false;
  img.addEventListener("error", () => {
    logWarn("image failed to load —", image.src);
    failed(IMAGE_TEXTS.failed);
  });
  img.src = image.url;
  return img;
}

// The image toolbar and its alt text field.
export function imageToolbar(): HTMLDivElement {
  const bar = document.createElement("div");
  bar.className = "lirn-image-toolbar";
  bar.setAttribute("role", "toolbar");
  bar.setAttribute("aria-label", "Image controls");
  return bar;
}

export function toolbarButton(text: string, label: string): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.textContent = text;
  button.setAttribute("aria-label", label);
  button.addEventListener("mousedown", (e) => e.preventDefault());
  return button;
}

export function altInput(value: string): HTMLInputElement {
  const input = document.createElement("input");
  input.className = "lirn-image-toolbar__alt";
  input.placeholder = "Describe this image";
  input.value = value;
  return input;
}
