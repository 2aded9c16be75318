// Where an image of a note loads from, in either editor: remote and data
// sources as they are, local ones resolved against the note's workspace and
// checked by the native side before they load through the asset scheme.
import { invoke, isDesktopHost } from "../../../host/native";
import { logWarn } from "../../../shared/log";
import { parentPath } from "../../../shared/paths";
import { allowDocumentImages } from "./imageAccess";
import { assetUrl, classifyImageSource, resolveLocalImage } from "./imageSources";

export const IMAGE_TEXTS = {
  unsafe: "Image blocked — unsupported or unsafe source",
  outside: "Image unavailable outside its document folder",
  noSession: "Local image unavailable in this session",
  failed: "Image failed to load",
};

// `path`: the checked file a local image loads from.
export type ImageLoad = { url: string; path?: string } | { placeholder: string };

export interface ImageNote {
  filePath: string;
  workspacePath: string;
}

// `served` maps a local reference to a URL on a page that serves its images itself.
export async function loadImage(
  src: string,
  note: ImageNote | null,
  served?: (src: string) => string | null,
): Promise<ImageLoad> {
  const kind = classifyImageSource(src);
  if (kind === "unsupported") return { placeholder: IMAGE_TEXTS.unsafe };
  if (kind === "remote" || kind === "data") return { url: src };
  const url = served?.(src);
  if (url) return { url };
  if (!note?.filePath || !isDesktopHost()) return { placeholder: IMAGE_TEXTS.noSession };
  const noteFolder = parentPath(note.filePath);
  const root = note.workspacePath || noteFolder;
  const path = resolveLocalImage(src, noteFolder, root);
  if (!path) return { placeholder: IMAGE_TEXTS.outside };
  try {
    await allowDocumentImages(note.filePath, note.workspacePath || null);
    const resolved = await invoke<string | null>("resolve_local_image", { resourceRoot: root, targetPath: path });
    return resolved ? { url: assetUrl(resolved), path: resolved } : { placeholder: IMAGE_TEXTS.failed };
  } catch (error) {
    logWarn("local image validation failed", error);
    return { placeholder: IMAGE_TEXTS.failed };
  }
}
