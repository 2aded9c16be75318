import table from "./fileKinds.json";

export interface FileKind {
  kind: string;
  extensions: string[];
  enabled: boolean;
  bridge: boolean;
  showExtension: boolean;
}

const kinds: FileKind[] = (table as { kinds: FileKind[] }).kinds;
const byExtension = new Map<string, FileKind>();
for (const kind of kinds) for (const ext of kind.extensions) byExtension.set(ext, kind);

export const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "gif", "webp"] as const;

// The text after the last dot of the last segment, lower-cased; a query or
// fragment is ignored; empty when the dot is first, last or absent.
export function extensionOf(path: string): string {
  const bare = path.replace(/[?#].*$/, "");
  const name = bare.slice(bare.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return "";
  return name.slice(dot + 1).toLowerCase();
}

export function fileKindOf(path: string): FileKind | undefined {
  return byExtension.get(extensionOf(path));
}

export const isOpenable = (path: string) => fileKindOf(path)?.enabled === true;
export const isBridgeCapable = (path: string) => {
  const kind = fileKindOf(path);
  return kind?.enabled === true && kind.bridge;
};
export const isImagePath = (path: string) => (IMAGE_EXTENSIONS as readonly string[]).includes(extensionOf(path));
export const enabledExtensions = (): string[] => kinds.filter((k) => k.enabled).flatMap((k) => k.extensions);

export interface DisplayName {
  base: string;
  extension: string;
}

export function splitDisplayName(name: string): DisplayName {
  const kind = fileKindOf(name);
  const dot = name.lastIndexOf(".");
  if (!kind || dot <= 0) return { base: name, extension: "" };
  if (kind.showExtension) return { base: name.slice(0, dot), extension: name.slice(dot) };
  return { base: name.slice(0, dot), extension: "" };
}

export function displayNameOf(name: string): string {
  const { base, extension } = splitDisplayName(name);
  return base + extension;
}
