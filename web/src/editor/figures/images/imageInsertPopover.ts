// The image insertion pop-up of the slash menu: an image from this computer
// (desktop only) or from a web address.
import type { EditorView } from "@milkdown/kit/prose/view";
import { openDialog } from "../../../host/dialog";
import { fs } from "../../../host/fs";
import { invoke, isDesktopHost } from "../../../host/native";
import { logWarn } from "../../../shared/log";
import { joinPath, parentPath, pathContains } from "../../../shared/paths";
import { setInteractionHooks } from "../../interactions/hooks";
import { freeAssetName, LOCAL_IMAGE_EXTENSIONS, relativeImageSource } from "./imageSources";

const WIDTH = 320;
const GAP = 8;
const INSET = 12;

let current: { close: () => void } | null = null;

function insertImage(view: EditorView, pos: number, src: string, alt: string): void {
  const image = view.state.schema.nodes.image;
  if (!image) return;
  const at = Math.min(pos, view.state.doc.content.size);
  view.dispatch(view.state.tr.insert(at, image.create({ src, alt, title: "" })).scrollIntoView());
  view.focus();
}

// A chosen file inside the workspace is linked where it is; any other is
// copied into its "assets" folder.
export async function materializeImageFile(path: string, filePath: string, workspace: string): Promise<string> {
  const ext = path.match(/\.([^./]+)$/)?.[1]?.toLowerCase() ?? "";
  if (!LOCAL_IMAGE_EXTENSIONS.includes(ext)) throw new Error(`Not a supported image: ${path}`);
  const root = workspace || parentPath(filePath);
  if (pathContains(root, path)) return path;
  const folder = joinPath(root, "assets");
  await fs.mkdir(folder, true);
  const taken = new Set<string>();
  for (;;) {
    const name = freeAssetName(path.slice(path.lastIndexOf("/") + 1), (f) => taken.has(f));
    taken.add(name);
    const target = joinPath(folder, name);
    if (await fs.exists(target)) continue;
    await invoke("plugin:fs|copy_file", { fromPath: path, toPath: target });
    return target;
  }
}

function place(popover: HTMLElement, view: EditorView, pos: number): void {
  let rect = { left: INSET, top: INSET, bottom: INSET };
  try {
    rect = view.coordsAtPos(Math.min(pos, view.state.doc.content.size));
  } catch {
    // Drawn at the corner when the caret has no box.
  }
  const height = popover.offsetHeight || 120;
  let top = rect.bottom + GAP;
  if (top + height > window.innerHeight - INSET) top = rect.top - GAP - height;
  const left = Math.max(INSET, Math.min(rect.left, window.innerWidth - WIDTH - INSET));
  popover.style.left = `${left}px`;
  popover.style.top = `${Math.max(INSET, top)}px`;
}

function button(label: string, hint: string, className: string): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = className;
  const title = document.createElement("span");
  title.className = "image-insert__choice-label";
  title.textContent = label;
  const sub = document.createElement("span");
  sub.className = "image-insert__choice-hint";
  sub.textContent = hint;
  b.append(title, sub);
  return b;
}

export function openImageInsertPopover(view: EditorView, pos: number, filePath: string, workspace: string): void {
  current?.close();
  const popover = document.createElement("div");
  popover.className = "image-insert";
  popover.style.position = "fixed";
  popover.style.width = `${WIDTH}px`;
  popover.setAttribute("role", "dialog");

  const close = () => {
    popover.remove();
    document.removeEventListener("pointerdown", onPress, true);
    document.removeEventListener("keydown", onKey, true);
    document.removeEventListener("scroll", onScroll, true);
    if (current === handle) current = null;
  };
  const onPress = (e: Event) => {
    if (!popover.contains(e.target as Node)) close();
  };
  const onScroll = (e: Event) => {
    if (!popover.contains(e.target as Node)) close();
  };
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      close();
      view.focus();
    }
  };
  const handle = { close };

  const choices = () => {
    const list: HTMLElement[] = [];
    if (isDesktopHost()) {
      const fromFile = button("From file", "Choose an image on your device", "image-insert__choice");
      fromFile.addEventListener("click", () => {
        close();
        openDialog({ filters: [{ name: "Images", extensions: LOCAL_IMAGE_EXTENSIONS }] })
          .then(async (chosen) => {
            const path = Array.isArray(chosen) ? chosen[0] : chosen;
            if (!path) return;
            const stored = await materializeImageFile(path, filePath, workspace);
            const name = stored.slice(stored.lastIndexOf("/") + 1).replace(/\.[^.]+$/, "");
            insertImage(view, pos, relativeImageSource(parentPath(filePath), stored), name);
          })
          .catch((error: unknown) => logWarn("image file insertion failed", error));
      });
      list.push(fromFile);
    }
    const fromUrl = button("From URL", "Paste a link to an online image", "image-insert__choice");
    fromUrl.addEventListener("click", () => urlForm());
    list.push(fromUrl);
    popover.replaceChildren(...list);
  };

  const urlForm = () => {
    const url = document.createElement("input");
    url.className = "image-insert__url";
    url.placeholder = "Paste an image URL (https://…)";
    const alt = document.createElement("input");
    alt.className = "image-insert__alt";
    alt.placeholder = "Alt text (optional)";
    const error = document.createElement("div");
    error.className = "image-insert__error";
    const insert = document.createElement("button");
    insert.type = "button";
    insert.className = "image-insert__insert";
    insert.textContent = "Insert";
    insert.disabled = true;
    const cancel = document.createElement("button");
    cancel.type = "button";
    cancel.className = "image-insert__cancel";
    cancel.textContent = "Cancel";
    const submit = () => {
      const value = url.value.trim();
      if (!value) return;
      if (!/^https?:/i.test(value)) {
        error.textContent = "Enter a valid http(s) image URL.";
        return;
      }
      close();
      insertImage(view, pos, value, alt.value.trim());
    };
    url.addEventListener("input", () => {
      insert.disabled = url.value.trim() === "";
      error.textContent = "";
    });
    for (const field of [url, alt])
      field.addEventListener("keydown", (e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          submit();
        }
      });
    insert.addEventListener("click", submit);
    cancel.addEventListener("click", () => {
      close();
      view.focus();
    });
    const actions = document.createElement("div");
    actions.className = "image-insert__actions";
    actions.append(cancel, insert);
    popover.replaceChildren(url, alt, error, actions);
    url.focus();
  };

  choices();
  document.body.append(popover);
  place(popover, view, pos);
  current = handle;
  document.addEventListener("pointerdown", onPress, true);
  document.addEventListener("keydown", onKey, true);
  document.addEventListener("scroll", onScroll, true);
}

export function installImageInsertion(): void {
  setInteractionHooks({ openImageInsertion: openImageInsertPopover });
}
