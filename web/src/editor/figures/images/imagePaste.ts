// Pasting an image file into a note of a workspace: the file goes into the
// workspace's "assets" folder under a free name and is linked relatively.
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { $prose } from "@milkdown/kit/utils";
import { invoke } from "../../../host/native";
import { fs } from "../../../host/fs";
import { logWarn } from "../../../shared/log";
import { joinPath, parentPath } from "../../../shared/paths";
import { editorContextOf } from "../../activeEditorView";
import { freeAssetName, pastedImageName, relativeImageSource } from "./imageSources";

const ASSETS = "assets";
const MAX_NAME_TRIES = 1000;

// Writes `bytes` into the workspace's assets folder and returns its path.
export async function storeAssetImage(workspace: string, name: string, bytes: Uint8Array): Promise<string> {
  const folder = joinPath(workspace, ASSETS);
  await fs.mkdir(folder, true);
  const taken = new Set<string>();
  for (let i = 0; i < MAX_NAME_TRIES; i++) {
    const candidate = freeAssetName(name, (f) => taken.has(f));
    taken.add(candidate);
    const path = joinPath(folder, candidate);
    if (await fs.exists(path)) continue;
    try {
      // Never replaces a file: another writer may have taken the name.
      await invoke("plugin:fs|write_file", { path, contents: Array.from(bytes), createNew: true });
      return path;
    } catch (error) {
      if (!(await fs.exists(path))) throw error;
    }
  }
  throw new Error("No free name in the assets folder");
}

function readBytes(file: Blob): Promise<Uint8Array> {
  if (typeof file.arrayBuffer === "function") return file.arrayBuffer().then((b) => new Uint8Array(b));
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(file);
  });
}

export async function insertPastedImage(
  view: EditorView,
  file: File,
  workspace: string,
  notePath: string,
): Promise<void> {
  const name = pastedImageName(file);
  if (!name) throw new Error(`Unsupported image type ${file.type || file.name}`);
  const bytes = await readBytes(file);
  const path = await storeAssetImage(workspace, name, bytes);
  const image = view.state.schema.nodes.image;
  if (!image) return;
  const fileName = path.slice(path.lastIndexOf("/") + 1);
  const alt = fileName.replace(/\.[^.]+$/, "");
  const src = relativeImageSource(parentPath(notePath), path);
  view.dispatch(view.state.tr.replaceSelectionWith(image.create({ src, alt, title: "" })).scrollIntoView());
}

const imagePasteKey = new PluginKey("lirn-image-paste");

export const imagePastePlugin = $prose(
  () =>
    new Plugin({
      key: imagePasteKey,
      props: {
        handlePaste(view, event) {
          const files = Array.from(event.clipboardData?.files ?? []);
          const file = files.find((f) => f.type.startsWith("image/"));
          if (!file) return false;
          const context = editorContextOf(view);
          if (context?.workspacePath) {
            insertPastedImage(view, file, context.workspacePath, context.filePath).catch((error: unknown) =>
              logWarn("pasted image insertion failed", error),
            );
          }
          return true;
        },
      },
    }),
);
