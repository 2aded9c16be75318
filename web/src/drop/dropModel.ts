// What a drop of files and folders onto the window would do.
import { isImagePath, isOpenable } from "../shared/fileKinds";
import { isAcceptablePath, lastPathSegment } from "../shared/paths";
import { displayNameOf } from "../shared/fileKinds";

type InspectedKind = "file" | "directory" | "missing" | "unavailable";
export interface InspectedEntry {
  path: string;
  kind: InspectedKind;
  error?: string;
}

type RejectReason = "blocked" | "unsupported" | "multiple-folders" | "mixed" | "image-target" | "unavailable";

const REJECT_LABELS: Record<RejectReason, string> = {
  blocked: "Close this panel before opening dropped items",
  unsupported: "Lirn opens Markdown and text files",
  "multiple-folders": "Drop one folder at a time",
  mixed: "Drop one kind of item at a time",
  "image-target": "Drop images into an open workspace document",
  unavailable: "Dropped items are unavailable",
};

export type Classification =
  | { kind: "documents"; paths: string[]; label: string; dismissTransientOverlay: boolean }
  | { kind: "workspace"; path: string; label: string; dismissTransientOverlay: boolean }
  | { kind: "images"; paths: string[] }
  | { kind: "rejected"; reason: RejectReason; label: string };

export interface DropContext {
  blockingModalOpen: boolean;
  transientOverlayOpen: boolean;
  overActiveEditor: boolean;
  activeDocumentHasWorkspace: boolean;
}

export interface FileStatter {
  stat(path: string): Promise<{ isFile: boolean; isDirectory: boolean }>;
  exists(path: string): Promise<boolean>;
}

export async function inspectPath(path: string, fs: FileStatter): Promise<InspectedEntry> {
  try {
    const info = await fs.stat(path);
    if (info.isFile) return { path, kind: "file" };
    if (info.isDirectory) return { path, kind: "directory" };
    return { path, kind: "unavailable", error: "Unsupported filesystem entry" };
  } catch (error) {
    const exists = await fs.exists(path).catch(() => true);
    return exists ? { path, kind: "unavailable", error: String(error) } : { path, kind: "missing" };
  }
}

const reject = (reason: RejectReason): Classification => ({ kind: "rejected", reason, label: REJECT_LABELS[reason] });

export function classifyDrop(entries: readonly InspectedEntry[], ctx: DropContext): Classification {
  if (ctx.blockingModalOpen) return reject("blocked");
  if (entries.length === 0) return reject("unsupported");
  type Kind = "unsupported" | "directory" | "unavailable" | "document" | "image";
  const kinds: Kind[] = entries.map((e) => {
    if (!isAcceptablePath(e.path)) return "unsupported";
    if (e.kind === "directory") return "directory";
    if (e.kind === "missing" || e.kind === "unavailable") return "unavailable";
    if (isOpenable(e.path)) return "document";
    if (isImagePath(e.path)) return "image";
    return "unsupported";
  });
  const distinct = new Set(kinds);
  if (distinct.size === 1 && distinct.has("directory") && kinds.length > 1) return reject("multiple-folders");
  if (distinct.size > 1) return reject("mixed");
  const only = kinds[0]!;
  const dismiss = ctx.transientOverlayOpen;
  switch (only) {
    case "document": {
      const paths = entries.map((e) => e.path);
      const label =
        paths.length === 1 ? `Open ${displayNameOf(lastPathSegment(paths[0]!))}` : `Open ${paths.length} documents`;
      return { kind: "documents", paths, label, dismissTransientOverlay: dismiss };
    }
    case "directory":
      return {
        kind: "workspace",
        path: entries[0]!.path,
        label: `Open ${lastPathSegment(entries[0]!.path)} as a workspace`,
        dismissTransientOverlay: dismiss,
      };
    case "image":
      return ctx.overActiveEditor && ctx.activeDocumentHasWorkspace
        ? { kind: "images", paths: entries.map((e) => e.path) }
        : reject("image-target");
    case "unavailable":
      return reject("unavailable");
    default:
      return reject("unsupported");
  }
}

// Native positions are physical pixels.
export function pagePoint(position: { x: number; y: number }, scale: number): { x: number; y: number } {
  const f = Number.isFinite(scale) && scale > 0 ? scale : 1;
  return { x: position.x / f, y: position.y / f };
}
