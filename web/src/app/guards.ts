// Page-wide guards: drop safety, the start-up focus guard, context menus.
import { IMAGE_EXTENSIONS, extensionOf } from "../shared/fileKinds";

const IMAGE_TYPES = ["image/png", "image/jpeg", "image/gif", "image/webp"];
const ACTIVE_EDITOR = '.editor-area__content[data-active="true"] .editor-content';

declare global {
  interface Window {
    __lirnBrowserDropSafetyCleanup__?: () => void;
  }
}

function isImageItem(item: DataTransferItem | File): boolean {
  const type = item.type;
  if (type) return IMAGE_TYPES.includes(type);
  const name = item instanceof File ? item.name : (item.getAsFile()?.name ?? "");
  return (IMAGE_EXTENSIONS as readonly string[]).includes(extensionOf(name));
}

// Whether a drag must be stopped before the web view navigates to it.
export function shouldCancelDrop(event: DragEvent): boolean {
  const data = event.dataTransfer;
  if (!data) return false;
  const types = Array.from(data.types ?? []);
  const hasFiles = types.includes("Files");
  if (!hasFiles) return types.includes("text/uri-list");
  const items: (DataTransferItem | File)[] =
    data.files && data.files.length > 0
      ? Array.from(data.files)
      : Array.from(data.items ?? []).filter((i) => i.kind === "file");
  const allImages = items.length > 0 && items.every(isImageItem);
  const target = event.target instanceof Element ? event.target : null;
  const onEditor = target !== null && target.closest(ACTIVE_EDITOR) !== null;
  return !(allImages && onEditor);
}

export function installDropSafety(target: Window = window): void {
  if (target.__lirnBrowserDropSafetyCleanup__) return;
  const guard = (event: Event) => {
    if (!shouldCancelDrop(event as DragEvent)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
  };
  const types = ["dragenter", "dragover", "drop"] as const;
  for (const t of types) target.addEventListener(t, guard, true);
  target.__lirnBrowserDropSafetyCleanup__ = () => {
    for (const t of types) target.removeEventListener(t, guard, true);
    delete target.__lirnBrowserDropSafetyCleanup__;
  };
}

const isEditable = (el: Element | null): boolean =>
  !!el &&
  (el.closest("input, textarea, [contenteditable=''], [contenteditable='true']") !== null ||
    (el as HTMLElement).isContentEditable);

// Until the first key or pointer press, focus that lands on a button at start
// is dropped, so no focus ring shows at launch.
export function installFocusGuard(): void {
  const blurStray = () => {
    const el = document.activeElement;
    if (!el || el === document.body || isEditable(el)) return;
    (el as HTMLElement).blur?.();
  };
  const end = () => {
    document.documentElement.setAttribute("data-user-input", "true");
    window.removeEventListener("focus", blurStray);
    window.removeEventListener("keydown", end, true);
    window.removeEventListener("pointerdown", end, true);
  };
  window.addEventListener("focus", blurStray);
  window.addEventListener("keydown", end, true);
  window.addEventListener("pointerdown", end, true);
  requestAnimationFrame(() => {
    if (document.documentElement.getAttribute("data-user-input") !== "true") blurStray();
  });
}

export function installContextMenuSuppression(): void {
  window.addEventListener("contextmenu", (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (isEditable(target)) return;
    const selection = window.getSelection();
    if (selection && !selection.isCollapsed && selection.toString() !== "") return;
    event.preventDefault();
  });
}
