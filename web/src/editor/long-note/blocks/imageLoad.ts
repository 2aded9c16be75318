// Where an image of a long note loads from: remote and data sources as they
// are, local ones resolved in the note's workspace and checked by the native
// side before they load through the asset scheme, as in the rich editor.
import { invoke, isDesktopHost } from "../../../host/native";
import { logWarn } from "../../../shared/log";
import { parentPath } from "../../../shared/paths";
import { allowDocumentImages } from "../../figures/images/imageAccess";
import { assetUrl, classifyImageSource, resolveLocalImage } from "../../figures/images/imageSources";
import { IMAGE_TEXTS } from "../../figures/images/imageView";
import type { NoteContext } from "./noteContext";

export type ImageLoad = { url: string } | { placeholder: string };

export async function loadImage(src: string, note: NoteContext): Promise<ImageLoad> {
  const kind = classifyImageSource(src);
  if (kind === "unsupported") return { placeholder: IMAGE_TEXTS.unsafe };
  if (kind === "remote" || kind === "data") return { url: src };
  if (!note.filePath || !isDesktopHost()) return { placeholder: IMAGE_TEXTS.noSession };
  const noteFolder = parentPath(note.filePath);
  const root = note.workspacePath || noteFolder;
  const path = resolveLocalImage(src, noteFolder, root);
  if (!path) return { placeholder: IMAGE_TEXTS.outside };
  try {
    await allowDocumentImages(note.filePath, note.workspacePath || null);
    const resolved = await invoke<string | null>("resolve_local_image", { resourceRoot: root, targetPath: path });
    return resolved ? { url: assetUrl(resolved) } : { placeholder: IMAGE_TEXTS.failed };
  } catch (error) {
    logWarn("local image validation failed", error);
    return { placeholder: IMAGE_TEXTS.failed };
  }
}
